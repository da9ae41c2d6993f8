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

// The encode of four pixels at once.  SSE3 clamps to [-1, 49151/16384] with
// MinusOne from constants_b, then either packs with sign and flips bit 15 of
// each word with WordSignFlip (plain) or keeps the low word of R and B with
// LowWordMask (transposed).  The other tiers need no constants.  Built once
// per call so that a loop reads its constants once.
template <bool Transposed>
struct QuadEncoder {
#if TOVAN_SSE41
    explicit QuadEncoder(const ImageRecord*) {}
#else
    F4 lower;
    I4 mask;  // WordSignFlip (plain) or LowWordMask (transposed)
    explicit QuadEncoder(const ImageRecord* image)
        : lower(constant_b(image, TOVAN_CB_MINUS_ONE)),
          mask(constant_b_i(image, Transposed ? TOVAN_CB_LOW_WORD_MASK : TOVAN_CB_WORD_SIGN_FLIP)) {}
    // round(clamp(f) * 16384), in [-16384, 49151]
    TOVAN_INLINE I4 scaled(F4 f) const {
        F4 m = fmax(fmin(f, splat(kLargestChannel)), lower);
        return round_i(_mm_mul_ps(m, splat(kEncodeScale)));
    }
#endif

    // plain: four RGBA vectors; transposed: channel vectors R, G, B, A (lane k
    // = pixel k)
    TOVAN_INLINE PixelPair2 operator()(F4 c0, F4 c1, F4 c2, F4 c3) const {
        if constexpr (!Transposed) {
#if TOVAN_SSE41
            return {_mm_packus_epi32(encode_biased(c0), encode_biased(c1)),
                    _mm_packus_epi32(encode_biased(c2), encode_biased(c3))};
#else
            auto enc = [&](F4 f) { return _mm_sub_epi32(scaled(f), splat_i(16384)); };
            return {_mm_xor_si128(_mm_packs_epi32(enc(c0), enc(c1)), mask),
                    _mm_xor_si128(_mm_packs_epi32(enc(c2), enc(c3)), mask)};
#endif
        } else {
#if TOVAN_SSE41
            // R0..R3 G0..G3 reordered to R0 G0 R1 G1 ..., likewise B and A
            const I4 order = _mm_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
            I4 rg = _mm_shuffle_epi8(_mm_packus_epi32(encode_biased(c0), encode_biased(c1)), order);
            I4 ba = _mm_shuffle_epi8(_mm_packus_epi32(encode_biased(c2), encode_biased(c3)), order);
#else
            auto enc = [&](F4 f) { return _mm_add_epi32(scaled(f), splat_i(16384)); };  // 0..65535
            I4 rg = _mm_or_si128(_mm_and_si128(enc(c0), mask), _mm_slli_epi32(enc(c1), 16));
            I4 ba = _mm_or_si128(_mm_and_si128(enc(c2), mask), _mm_slli_epi32(enc(c3), 16));
#endif
            return {_mm_unpacklo_epi32(rg, ba), _mm_unpackhi_epi32(rg, ba)};
        }
    }
};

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
