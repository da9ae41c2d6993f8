// Eight-wide 2D float reads: samples 0-3 and samples 4-7 are each a
// four-wide read of the same mode and layout, with its own path choice, and
// the two results are stored as one OctSample in the caller's area.
#pragma once

#include "quad/read4_2d.h"

namespace tovan::TOVAN_TIER_NS::quad {

// The table entry of sampler value V (T: transposed layout).  AVX10 reads
// both halves inline, keeping the first result in registers; the other
// tiers, which pass the coordinates in memory and hold the results in four
// registers each, call the four-wide entry twice (as fast there, and half
// the code).
template <unsigned V, bool T>
struct Read8_2d {
    static OctSample entry(const ImageRecord* image, Lanes8 x, Lanes8 y) {
        // plain: samples 0-3, then samples 4-7; transposed: each channel
        // plane of samples 0-3 followed by the same plane of samples 4-7.
        // The area is 32-byte aligned on AVX10, 16-byte aligned on the others.
        OctSample o;
        float* f = o.f;
#if defined(TOVAN_TIER_AVX10)
        const Quad a = read4_quad<V, T>(image, low_half(x), low_half(y));
        const Quad b = read4_quad<V, T>(image, high_half(x), high_half(y));
        if constexpr (T) {  // a.lo = R | G, a.hi = B | A of samples 0-3
            _mm256_store_ps(f, _mm256_permute2f128_ps(a.lo, b.lo, 0x20));
            _mm256_store_ps(f + 8, _mm256_permute2f128_ps(a.lo, b.lo, 0x31));
            _mm256_store_ps(f + 16, _mm256_permute2f128_ps(a.hi, b.hi, 0x20));
            _mm256_store_ps(f + 24, _mm256_permute2f128_ps(a.hi, b.hi, 0x31));
        } else {
            _mm256_store_ps(f, a.lo);
            _mm256_store_ps(f + 8, a.hi);
            _mm256_store_ps(f + 16, b.lo);
            _mm256_store_ps(f + 24, b.hi);
        }
#else
        const QuadSample a = Read4_2d<V, T>::entry(image, low_half(x), low_half(y));
        const QuadSample b = Read4_2d<V, T>::entry(image, high_half(x), high_half(y));
        for (int k = 0; k < 4; ++k) {
            _mm_store_ps(f + (T ? 8 * k : 4 * k), a.v[k]);
            _mm_store_ps(f + (T ? 8 * k + 4 : 16 + 4 * k), b.v[k]);
        }
#endif
        return o;
    }
};

}  // namespace tovan::TOVAN_TIER_NS::quad
