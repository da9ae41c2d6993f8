// The span-read entries of both layouts: each takes the call's arguments,
// returns at once when there is no group to write, and otherwise hands the
// span to the path of its sampler value (span/frame.h: the generic loop, or
// a fast path specialised in the headers below).
#pragma once

#include "span/frame.h"

#include "span/border_span.h"
#include "span/edge_span.h"
#include "span/linear_loop.h"
#include "span/row_copy.h"

namespace tovan::TOVAN_TIER_NS::span {

template <unsigned V, bool T> struct ReadArray2d;

template <unsigned V> struct ReadArray2d<V, false> {
    static int32_t entry(const ImageRecord* image, int32_t start, size_t count, float* dst, __m128 origin,
                         __m128 step) {
        const Span s{image, start, count, group_count(count), origin, step};
        if (!s.groups) return 0;
        return SpanPath<V>::template run<false>(s, SpanDest<false>{dst});
    }
};

template <unsigned V> struct ReadArray2d<V, true> {
    static int32_t entry(const ImageRecord* image, int32_t start, size_t count, float* dst_r, float* dst_g,
                         float* dst_b, float* dst_a, __m128 origin, __m128 step) {
        const Span s{image, start, count, group_count(count), origin, step};
        if (!s.groups) return 0;
        return SpanPath<V>::template run<true>(s, SpanDest<true>{{dst_r, dst_g, dst_b, dst_a}});
    }
};

}  // namespace tovan::TOVAN_TIER_NS::span
