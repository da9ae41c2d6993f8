// The tovan_rgba pixel codec: four 16-bit words R, G, B, A; a float channel
// is (word - 16384) * 2^-14.
#pragma once

#include "pixel/record.h"

namespace tovan::TOVAN_TIER_NS {

inline constexpr float kWordScale = 6.103515625e-05f;     // 2^-14
inline constexpr float kEncodeScale = 16384.0f;
inline constexpr float kLargestChannel = 2.99993896484375f;  // 49151 / 16384

// ---- decodes: the low four words of `words` ------------------------------

TOVAN_INLINE F4 decode_float(I4 words) {
    I4 w = _mm_add_epi32(widen_u16(words), splat_i(-16384));
    return _mm_mul_ps(to_float(w), splat(kWordScale));
}
TOVAN_INLINE I4 decode_signed(I4 words) { return widen_s16(words); }
TOVAN_INLINE I4 decode_unsigned(I4 words) { return widen_u16(words); }

// The raw-word row blend of two adjacent texels a (first) and b:
// ((a - 16384) + w * (b - a)) * 2^-14 per channel, equal to the decoded blend.
// The same on words already widened to 32-bit lanes.
TOVAN_INLINE F4 raw_row_lerp_lanes(I4 wa, I4 wb, F4 w) {
    F4 base = to_float(_mm_add_epi32(wa, splat_i(-16384)));
    F4 diff = to_float(_mm_sub_epi32(wb, wa));
    return _mm_mul_ps(_mm_add_ps(base, _mm_mul_ps(w, diff)), splat(kWordScale));
}
TOVAN_INLINE F4 raw_row_lerp(I4 a, I4 b, F4 w) { return raw_row_lerp_lanes(widen_u16(a), widen_u16(b), w); }

// the blend of the sampling rules: a + w * (b - a), three rounded operations
TOVAN_INLINE F4 lerp(F4 a, F4 b, F4 w) { return _mm_add_ps(a, _mm_mul_ps(w, _mm_sub_ps(b, a))); }

// ---- float encodes --------------------------------------------------------
// Every path gives, per channel: NaN -> 65535, else clamp(rint(f * 16384) +
// 16384, 0, 65535).

#if TOVAN_SSE41
// n + 16384 as int32 (saturated later by the unsigned pack)
TOVAN_INLINE I4 encode_biased(F4 f) {
    F4 p = _mm_mul_ps(fmin(f, splat(16384.0f)), splat(kEncodeScale));
    return _mm_add_epi32(round_i(p), splat_i(16384));
}
#endif

// one pixel: four words in the low 8 bytes
TOVAN_INLINE I4 encode_pixel(F4 f) {
#if TOVAN_SSE41
    I4 n = encode_biased(f);
    return _mm_packus_epi32(n, n);
#else
    F4 m = fmax(fmin(f, splat(16384.0f)), splat(-1.0f));
    I4 n = _mm_sub_epi32(round_i(_mm_mul_ps(m, splat(kEncodeScale))), splat_i(16384));
    return _mm_xor_si128(_mm_packs_epi32(n, n), _mm_set1_epi16(int16_t(0x8000)));
#endif
}

struct PixelPair2 { I4 lo, hi; };  // pixels 0-1 and 2-3, 16 bytes each

// four pixels given as four RGBA vectors
TOVAN_INLINE PixelPair2 encode_pixels_plain(const ImageRecord* image, F4 p0, F4 p1, F4 p2, F4 p3) {
#if TOVAN_SSE41
    (void)image;
    return {_mm_packus_epi32(encode_biased(p0), encode_biased(p1)),
            _mm_packus_epi32(encode_biased(p2), encode_biased(p3))};
#else
    const F4 lower = constant_b(image, TOVAN_CB_MINUS_ONE);
    const I4 flip = constant_b_i(image, TOVAN_CB_WORD_SIGN_FLIP);
    auto enc = [&](F4 f) {
        F4 m = fmax(fmin(f, splat(kLargestChannel)), lower);
        return _mm_sub_epi32(round_i(_mm_mul_ps(m, splat(kEncodeScale))), splat_i(16384));
    };
    return {_mm_xor_si128(_mm_packs_epi32(enc(p0), enc(p1)), flip),
            _mm_xor_si128(_mm_packs_epi32(enc(p2), enc(p3)), flip)};
#endif
}

// four pixels given as channel vectors R, G, B, A (lane k = pixel k)
TOVAN_INLINE PixelPair2 encode_pixels_transposed(const ImageRecord* image, F4 r, F4 g, F4 b, F4 a) {
#if TOVAN_SSE41
    (void)image;
    const I4 order = _mm_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    I4 rg = _mm_shuffle_epi8(_mm_packus_epi32(encode_biased(r), encode_biased(g)), order);
    I4 ba = _mm_shuffle_epi8(_mm_packus_epi32(encode_biased(b), encode_biased(a)), order);
#else
    const F4 lower = constant_b(image, TOVAN_CB_MINUS_ONE);
    const I4 low_word = constant_b_i(image, TOVAN_CB_LOW_WORD_MASK);
    auto enc = [&](F4 f) {  // 0 .. 65535 per lane
        F4 m = fmax(fmin(f, splat(kLargestChannel)), lower);
        return _mm_add_epi32(round_i(_mm_mul_ps(m, splat(kEncodeScale))), splat_i(16384));
    };
    I4 rg = _mm_or_si128(_mm_and_si128(enc(r), low_word), _mm_slli_epi32(enc(g), 16));
    I4 ba = _mm_or_si128(_mm_and_si128(enc(b), low_word), _mm_slli_epi32(enc(a), 16));
#endif
    return {_mm_unpacklo_epi32(rg, ba), _mm_unpackhi_epi32(rg, ba)};
}

// ---- integer encodes -------------------------------------------------------

// each channel saturated to [-32768, 32767]
TOVAN_INLINE I4 encode_signed(I4 v) { return _mm_packs_epi32(v, v); }

// each channel, read as an unsigned 32-bit number, stored as min(v, 65535)
TOVAN_INLINE I4 encode_unsigned(const ImageRecord* image, I4 v) {
    // a channel with bit 31 set becomes 0x7FFFFFFF, still above the range
    I4 high = _mm_srai_epi32(v, 31);
    v = _mm_or_si128(_mm_andnot_si128(high, v), _mm_srli_epi32(high, 1));
    I4 n = _mm_sub_epi32(v, constant_b_i(image, TOVAN_CB_HALF_RANGE_BIAS));
    return _mm_add_epi16(_mm_packs_epi32(n, n), constant_b_i(image, TOVAN_CB_WORD_SIGN_FLIP));
}

// the border texel of four-wide reads: four words of 16384, decoding to 0.0
TOVAN_INLINE I4 border_pixel() { return _mm_set1_epi16(16384); }

}  // namespace tovan::TOVAN_TIER_NS
