// Fetching and arranging the texels of four-wide reads.
//
// Texels travel as pixel pairs: one 128-bit vector holding two stored pixels,
// the first in the low half.  Two pairs make the four samples of one tap and
// are decoded into a QuadSample in one of two layouts:
//   plain       vector k holds R, G, B, A of sample k;
//   transposed  vectors R, G, B, A, lane k of each holding sample k.
#pragma once

#include "pixel/read_2d.h"

namespace tovan::TOVAN_TIER_NS::quad {

// ---- lanes and masks ------------------------------------------------------

using tovan::TOVAN_TIER_NS::broadcast;  // of float lanes
template <int K> TOVAN_INLINE I4 broadcast(I4 v) { return _mm_shuffle_epi32(v, _MM_SHUFFLE(K, K, K, K)); }

// a per-lane test passes only when it holds in all four lanes
TOVAN_INLINE bool all_lanes(I4 m) { return lane_mask_i(m) == 0xF; }

// every lane of v equals lane 0 of `first`
TOVAN_INLINE I4 equals_first(I4 v, I4 first) { return _mm_cmpeq_epi32(v, broadcast<0>(first)); }

// ---- pixel pairs ------------------------------------------------------------

TOVAN_INLINE I4 load_low(I4 pair, const char* p) {
    return _mm_castpd_si128(_mm_loadl_pd(_mm_castsi128_pd(pair), reinterpret_cast<const double*>(p)));
}
TOVAN_INLINE I4 load_high(I4 pair, const char* p) {
    return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(pair), reinterpret_cast<const double*>(p)));
}
// two 8-byte texels, a in the low half
TOVAN_INLINE I4 load_pair(const char* a, const char* b) { return load_high(load_pixel(a), b); }

// ---- per-lane texel offsets ---------------------------------------------------
// Gathers address each texel in the unsigned 32-bit form: the row index as an
// unsigned 32-bit value times the low 32 bits of the pitch, a 64-bit product,
// plus the sign-extended column times 8.  Offsets are formed in 64-bit vector
// lanes, samples 0 and 1 in one vector and 2 and 3 in the other.

struct Lanes64 { I4 s01, s23; };

TOVAN_INLINE Lanes64 row_offsets(const ImageRecord* r, I4 row) {
    const I4 pitch = _mm_set1_epi64x(r->row_pitch);  // only the low 32 bits take part
    return {_mm_mul_epu32(_mm_unpacklo_epi32(row, row), pitch),
            _mm_mul_epu32(_mm_unpackhi_epi32(row, row), pitch)};
}
TOVAN_INLINE Lanes64 column_offsets(I4 col) {
    return {_mm_slli_epi64(widen_s32(col), 3), _mm_slli_epi64(widen_s32_high(col), 3)};
}

struct Texels4 { const char* p[4]; };

TOVAN_INLINE Texels4 texels(const ImageRecord* r, const Lanes64& row, const Lanes64& col) {
    const I4 a = _mm_add_epi64(row.s01, col.s01);
    const I4 b = _mm_add_epi64(row.s23, col.s23);
    const uintptr_t base = reinterpret_cast<uintptr_t>(pixels(r));
#if defined(__x86_64__)
    const uintptr_t o[4] = {uintptr_t(_mm_cvtsi128_si64(a)), uintptr_t(high64(a)),
                            uintptr_t(_mm_cvtsi128_si64(b)), uintptr_t(high64(b))};
#else
    // addresses are 32 bits wide: the low half of each 64-bit offset
    const uintptr_t o[4] = {uintptr_t(uint32_t(lane<0>(a))), uintptr_t(uint32_t(lane<2>(a))),
                            uintptr_t(uint32_t(lane<0>(b))), uintptr_t(uint32_t(lane<2>(b)))};
#endif
    return {{reinterpret_cast<const char*>(base + o[0]), reinterpret_cast<const char*>(base + o[1]),
             reinterpret_cast<const char*>(base + o[2]), reinterpret_cast<const char*>(base + o[3])}};
}

// the four texels of one tap: [sample 0, sample 1], [sample 2, sample 3]
struct Pairs { I4 p01, p23; };

TOVAN_INLINE Pairs gather(const Texels4& t) {
    return {load_pair(t.p[0], t.p[1]), load_pair(t.p[2], t.p[3])};
}

// Lanes whose bit is set in `outside` keep BorderPixel and load nothing.
// Lanes are taken in the order 0, 2, 1, 3.
TOVAN_INLINE Pairs border_gather(const Texels4& t, int outside) {
    Pairs q{border_pixel(), border_pixel()};
    if (!(outside & 1)) q.p01 = load_low(q.p01, t.p[0]);
    if (!(outside & 4)) q.p23 = load_low(q.p23, t.p[2]);
    if (!(outside & 2)) q.p01 = load_high(q.p01, t.p[1]);
    if (!(outside & 8)) q.p23 = load_high(q.p23, t.p[3]);
    return q;
}

// ---- arrangement ------------------------------------------------------------

// (P[0], P[2], Q[0], Q[2]) and (P[1], P[3], Q[1], Q[3])
TOVAN_INLINE F4 even(F4 p, F4 q) { return _mm_shuffle_ps(p, q, _MM_SHUFFLE(2, 0, 2, 0)); }
TOVAN_INLINE F4 odd(F4 p, F4 q) { return _mm_shuffle_ps(p, q, _MM_SHUFFLE(3, 1, 3, 1)); }

// The channel split of a pixel pair: the low word of each 32-bit lane (R or
// B; and-not with HighWordMask) and the high word (G or A; shift by 16).
TOVAN_INLINE I4 low_words(I4 pair, I4 high_mask) { return _mm_andnot_si128(high_mask, pair); }
TOVAN_INLINE I4 high_words(I4 pair) { return _mm_srli_epi32(pair, 16); }

// decode the four samples of one tap
template <bool T>
TOVAN_INLINE QuadSample decode(const Pairs& q, [[maybe_unused]] I4 high_mask) {
    if constexpr (!T) {
        return {{decode_words(widen_u16(q.p01)), decode_words(widen_u16_high(q.p01)),
                 decode_words(widen_u16(q.p23)), decode_words(widen_u16_high(q.p23))}};
    } else {
        const F4 l01 = decode_words(low_words(q.p01, high_mask)), h01 = decode_words(high_words(q.p01));
        const F4 l23 = decode_words(low_words(q.p23, high_mask)), h23 = decode_words(high_words(q.p23));
        return {{even(l01, l23), even(h01, h23), odd(l01, l23), odd(h01, h23)}};
    }
}

// a + w * (b - a) for every sample, w holding one weight per sample: spread
// over the sample's four channels (plain) or used as it is (transposed)
template <bool T>
TOVAN_INLINE QuadSample lerp(const QuadSample& a, const QuadSample& b, F4 w) {
    if constexpr (!T) {
        return {{tovan::TOVAN_TIER_NS::lerp(a.v[0], b.v[0], broadcast<0>(w)),
                 tovan::TOVAN_TIER_NS::lerp(a.v[1], b.v[1], broadcast<1>(w)),
                 tovan::TOVAN_TIER_NS::lerp(a.v[2], b.v[2], broadcast<2>(w)),
                 tovan::TOVAN_TIER_NS::lerp(a.v[3], b.v[3], broadcast<3>(w))}};
    } else {
        return {{tovan::TOVAN_TIER_NS::lerp(a.v[0], b.v[0], w), tovan::TOVAN_TIER_NS::lerp(a.v[1], b.v[1], w),
                 tovan::TOVAN_TIER_NS::lerp(a.v[2], b.v[2], w), tovan::TOVAN_TIER_NS::lerp(a.v[3], b.v[3], w)}};
    }
}

}  // namespace tovan::TOVAN_TIER_NS::quad
