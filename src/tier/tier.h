// Per-tier primitive layer.  Every source of the library is compiled once per
// tier; this header picks the tier's namespace and supplies the few operations
// whose instruction sequence differs between tiers.  Everything above it is
// written once in terms of these primitives.
#pragma once

#include <cstdint>
#include <immintrin.h>

#if defined(TOVAN_TIER_AVX10)
#  define TOVAN_TIER_NS avx10
#  define TOVAN_TIER_NAME AVX10
#  define TOVAN_SSE41 1
#  if !defined(__AVX__)
#    error "AVX10 tier needs -mavx"
#  endif
#elif defined(TOVAN_TIER_SSE41)
#  define TOVAN_TIER_NS sse41
#  define TOVAN_TIER_NAME SSE41
#  define TOVAN_SSE41 1
#  if !defined(__SSE4_1__) || defined(__AVX__)
#    error "SSE41 tier needs -msse4.1 and no AVX"
#  endif
#elif defined(TOVAN_TIER_SSE3)
#  define TOVAN_TIER_NS sse3
#  define TOVAN_TIER_NAME SSE3
#  define TOVAN_SSE41 0
#  if !defined(__SSE2__) || defined(__SSE3__) || defined(__AVX__)
#    error "SSE3 tier needs SSE2 and nothing newer"
#  endif
#else
#  error "no tier selected"
#endif
#if defined(__AVX2__) || defined(__FMA__) || defined(__AVX512F__)
#  error "no tier may use AVX2, FMA or AVX-512"
#endif

#define TOVAN_INLINE inline __attribute__((always_inline))
// after a lambda's parameter list: a lambda is inlined like any TOVAN_INLINE
// function, never left as a function of its own outside the tier's code
#define TOVAN_INLINE_LAMBDA __attribute__((always_inline))

namespace tovan::TOVAN_TIER_NS {

using F4 = __m128;
using I4 = __m128i;

// ---- constants and casts -------------------------------------------------

// GCC 12 builds a float splat constant as a scalar load and a shuffle, an
// integer one as a single aligned load.  The SSE41 tier forms its float
// constants as integer ones the compiler cannot see through (an empty asm);
// AVX broadcasts from memory in one instruction, and in the SSE3 tier the
// constant held in a register slowed the gathers more than it saved.
TOVAN_INLINE F4 splat_bits(uint32_t b) {
    I4 v = _mm_set1_epi32(int32_t(b));
#if defined(TOVAN_TIER_SSE41)
    __asm__("" : "+x"(v));
#endif
    return _mm_castsi128_ps(v);
}
TOVAN_INLINE F4 splat(float v) {
#if defined(TOVAN_TIER_SSE41)
    return splat_bits(__builtin_bit_cast(uint32_t, v));
#else
    return _mm_set1_ps(v);
#endif
}
TOVAN_INLINE I4 splat_i(int32_t v) { return _mm_set1_epi32(v); }
TOVAN_INLINE I4 as_int(F4 v) { return _mm_castps_si128(v); }
TOVAN_INLINE F4 as_float(I4 v) { return _mm_castsi128_ps(v); }

// ---- float arithmetic with the rules' operand order ----------------------
// min(a, b) is a < b ? a : b and max(a, b) is a > b ? a : b: a NaN in either
// operand yields b, which is always the constant or the record value.

TOVAN_INLINE F4 fmin(F4 a, F4 b) { return _mm_min_ps(a, b); }
TOVAN_INLINE F4 fmax(F4 a, F4 b) { return _mm_max_ps(a, b); }
TOVAN_INLINE F4 fabs(F4 a) { return _mm_and_ps(a, splat_bits(0x7FFFFFFFu)); }

// truncation toward zero and round-to-nearest-even conversions; both give
// INT32_MIN for NaN, infinities and values outside the int32 range
TOVAN_INLINE I4 trunc_i(F4 v) { return _mm_cvttps_epi32(v); }
TOVAN_INLINE I4 round_i(F4 v) { return _mm_cvtps_epi32(v); }
TOVAN_INLINE F4 to_float(I4 v) { return _mm_cvtepi32_ps(v); }

// ---- selects -------------------------------------------------------------
// mask lanes are all ones or all zeros

TOVAN_INLINE F4 select(F4 mask, F4 if_true, F4 if_false) {
#if TOVAN_SSE41
    return _mm_blendv_ps(if_false, if_true, mask);
#else
    return _mm_or_ps(_mm_and_ps(mask, if_true), _mm_andnot_ps(mask, if_false));
#endif
}
TOVAN_INLINE I4 select_i(I4 mask, I4 if_true, I4 if_false) {
#if TOVAN_SSE41
    return _mm_castps_si128(_mm_blendv_ps(_mm_castsi128_ps(if_false),
                                          _mm_castsi128_ps(if_true),
                                          _mm_castsi128_ps(mask)));
#else
    return _mm_or_si128(_mm_and_si128(mask, if_true), _mm_andnot_si128(mask, if_false));
#endif
}

// ---- floor and round-half-to-even, exact over the whole float range ------
// NaN, infinities and magnitudes of 2^23 or more pass through unchanged.

#if !TOVAN_SSE41
// lanes whose magnitude is below the limit (false for NaN)
TOVAN_INLINE F4 below_limit(F4 v, F4 limit) { return _mm_cmplt_ps(fabs(v), limit); }
TOVAN_INLINE F4 sign_of(F4 v) { return _mm_and_ps(v, splat_bits(0x80000000u)); }
#endif

TOVAN_INLINE F4 floor(F4 v) {
#if TOVAN_SSE41
    return _mm_round_ps(v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
#else
    // t = trunc(v); floor = float(t - 1) where v < float(t), else float(t);
    // the sign of v is kept so that -0.0 stays -0.0
    I4 t = trunc_i(v);
    F4 ft = to_float(t);
    I4 down = as_int(_mm_cmplt_ps(v, ft));          // -1 where v < float(t)
    F4 r = _mm_or_ps(to_float(_mm_add_epi32(t, down)), sign_of(v));
    return select(below_limit(v, splat(8388608.0f)), r, v);
#endif
}

// floor of v >= 0 given its truncation t (v below 2^31): SSE2 has no rounding
// instruction, and there the truncation converted back is the floor
TOVAN_INLINE F4 floor_nonnegative([[maybe_unused]] F4 v, [[maybe_unused]] I4 t) {
#if TOVAN_SSE41
    return _mm_round_ps(v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
#else
    return to_float(t);
#endif
}

// rint with the limit from which a lane counts as integral (any value in
// [2^23, 2^31] gives the same result)
TOVAN_INLINE F4 rint_limit(F4 v, [[maybe_unused]] F4 limit) {
#if TOVAN_SSE41
    return _mm_round_ps(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
#else
    F4 r = _mm_or_ps(to_float(round_i(v)), sign_of(v));
    return select(below_limit(v, limit), r, v);
#endif
}
TOVAN_INLINE F4 rint(F4 v) { return rint_limit(v, splat(8388608.0f)); }

// ---- signed 32-bit integer min and max -----------------------------------

TOVAN_INLINE I4 min_i(I4 a, I4 b) {
#if TOVAN_SSE41
    return _mm_min_epi32(a, b);
#else
    return select_i(_mm_cmpgt_epi32(a, b), b, a);
#endif
}
TOVAN_INLINE I4 max_i(I4 a, I4 b) {
#if TOVAN_SSE41
    return _mm_max_epi32(a, b);
#else
    return select_i(_mm_cmpgt_epi32(a, b), a, b);
#endif
}
// max(v, 0) without a compare: clear the lanes whose sign bit is set
TOVAN_INLINE I4 max_zero_i(I4 v) {
#if TOVAN_SSE41
    return _mm_max_epi32(v, _mm_setzero_si128());
#else
    return _mm_andnot_si128(_mm_srai_epi32(v, 31), v);
#endif
}

// int(max(v, 0)) for v below 2^31 and not NaN: SSE4.1 holds the truncation
// at 0 (an integer max, off the float pipes), SSE2 the float before it
TOVAN_INLINE I4 trunc_nonnegative(F4 v) {
#if TOVAN_SSE41
    return max_zero_i(trunc_i(v));
#else
    return trunc_i(fmax(v, _mm_setzero_ps()));
#endif
}

// ---- widening of 16-bit words --------------------------------------------
// the low four words of v, zero- or sign-extended to 32 bits

TOVAN_INLINE I4 widen_u16(I4 v) {
#if TOVAN_SSE41
    return _mm_cvtepu16_epi32(v);
#else
    return _mm_unpacklo_epi16(v, _mm_setzero_si128());
#endif
}
TOVAN_INLINE I4 widen_s16(I4 v) {
#if TOVAN_SSE41
    return _mm_cvtepi16_epi32(v);
#else
    return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
#endif
}
// the high four words of v
TOVAN_INLINE I4 widen_u16_high(I4 v) {
#if TOVAN_SSE41
    return _mm_cvtepu16_epi32(_mm_srli_si128(v, 8));
#else
    return _mm_unpackhi_epi16(v, _mm_setzero_si128());
#endif
}

// ---- loads and stores of one pixel ---------------------------------------

TOVAN_INLINE I4 load_pixel(const void* p) { return _mm_loadl_epi64(static_cast<const I4*>(p)); }
TOVAN_INLINE void store_pixel(void* p, I4 v) { _mm_storel_epi64(static_cast<I4*>(p), v); }
TOVAN_INLINE I4 load16(const void* p) { return _mm_loadu_si128(static_cast<const I4*>(p)); }
TOVAN_INLINE void store16(void* p, I4 v) { _mm_storeu_si128(static_cast<I4*>(p), v); }

#if TOVAN_SSE41
// The words of a pixel pair, a0 a1 a2 a3 b0 b1 b2 b3 (a in the low half),
// grouped by channel: a0 b0 a1 b1 a2 b2 a3 b3, in one SSSE3 byte shuffle.
// (SSE2 has no byte shuffle: the SSE3 tier regroups words by interleaves,
// or by mask and shift.)
TOVAN_INLINE I4 words_by_channel(I4 pair) {
    return _mm_shuffle_epi8(pair, _mm_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15));
}
#endif

// lane masks
TOVAN_INLINE int lane_mask(F4 m) { return _mm_movemask_ps(m); }
TOVAN_INLINE int lane_mask_i(I4 m) { return _mm_movemask_ps(_mm_castsi128_ps(m)); }

// ---- 64-bit lanes ----------------------------------------------------------
// SSE2 has no sign-extending widen of 32-bit lanes and no extraction of the
// upper 64-bit lane; it builds both from unpacks.

// lanes 0 and 1 (or 2 and 3) of v, sign-extended to two 64-bit lanes
TOVAN_INLINE I4 widen_s32(I4 v) {
#if TOVAN_SSE41
    return _mm_cvtepi32_epi64(v);
#else
    return _mm_unpacklo_epi32(v, _mm_srai_epi32(v, 31));
#endif
}
TOVAN_INLINE I4 widen_s32_high(I4 v) {
#if TOVAN_SSE41
    return _mm_cvtepi32_epi64(_mm_srli_si128(v, 8));
#else
    return _mm_unpackhi_epi32(v, _mm_srai_epi32(v, 31));
#endif
}
#if defined(__x86_64__)
// the upper 64-bit lane of v
TOVAN_INLINE int64_t high64(I4 v) {
#  if TOVAN_SSE41
    return _mm_extract_epi64(v, 1);
#  else
    return _mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v));
#  endif
}
#endif

}  // namespace tovan::TOVAN_TIER_NS
