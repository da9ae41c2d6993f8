// The destination of a span read: plain, one RGBA vector per element at
// dst + 16 k; transposed, one float per element in each of four planes.
// Whole groups of four elements are stored with aligned 16-byte stores.
#pragma once

#include "pixel/record.h"

namespace tovan::TOVAN_TIER_NS::span {

template <bool T> struct SpanDest;

template <> struct SpanDest<false> {
    float* dst;
    TOVAN_INLINE float* at(uint64_t g) const { return dst + 16 * uintptr_t(g); }
    TOVAN_INLINE void store(uint64_t g, const QuadSample& q) const {
        float* p = at(g);
        for (int k = 0; k < 4; ++k) _mm_store_ps(p + 4 * k, q.v[k]);
    }
    TOVAN_INLINE QuadSample load(uint64_t g) const {
        const float* p = at(g);
        return {{_mm_load_ps(p), _mm_load_ps(p + 4), _mm_load_ps(p + 8), _mm_load_ps(p + 12)}};
    }
    // groups [g0, g1): the vector v in every element
    TOVAN_INLINE void fill(uint64_t g0, uint64_t g1, F4 v) const {
        for (float* p = at(g0), *e = at(g1); p != e; p += 16) {
            __asm__("" : "+r"(p));  // a store loop, not a call of memset
            _mm_store_ps(p, v), _mm_store_ps(p + 4, v), _mm_store_ps(p + 8, v), _mm_store_ps(p + 12, v);
        }
    }
    TOVAN_INLINE void zero(uint64_t g0, uint64_t g1) const { fill(g0, g1, _mm_setzero_ps()); }
    TOVAN_INLINE void zero(uint64_t g) const { store(g, QuadSample{}); }
};

template <> struct SpanDest<true> {
    float* plane[4];
    TOVAN_INLINE void store(uint64_t g, const QuadSample& q) const {
        for (int c = 0; c < 4; ++c) _mm_store_ps(plane[c] + 4 * uintptr_t(g), q.v[c]);
    }
    TOVAN_INLINE QuadSample load(uint64_t g) const {
        const uintptr_t o = 4 * uintptr_t(g);
        return {{_mm_load_ps(plane[0] + o), _mm_load_ps(plane[1] + o), _mm_load_ps(plane[2] + o),
                 _mm_load_ps(plane[3] + o)}};
    }
    // groups [g0, g1): channel c of v in every element of plane c
    TOVAN_INLINE void fill(uint64_t g0, uint64_t g1, F4 v) const {
        const F4 ch[4] = {_mm_shuffle_ps(v, v, 0x00), _mm_shuffle_ps(v, v, 0x55), _mm_shuffle_ps(v, v, 0xAA),
                          _mm_shuffle_ps(v, v, 0xFF)};
        for (uintptr_t o = 4 * uintptr_t(g0), e = 4 * uintptr_t(g1); o != e; o += 4) {
            __asm__("" : "+r"(o));  // a store loop, not a call of memset
            for (int c = 0; c < 4; ++c) _mm_store_ps(plane[c] + o, ch[c]);
        }
    }
    TOVAN_INLINE void zero(uint64_t g0, uint64_t g1) const { fill(g0, g1, _mm_setzero_ps()); }
    TOVAN_INLINE void zero(uint64_t g) const { store(g, QuadSample{}); }
};

}  // namespace tovan::TOVAN_TIER_NS::span
