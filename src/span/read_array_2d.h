// The span-read entries of both layouts: each takes the call's arguments,
// returns at once when there is no group to write, and otherwise hands the
// span to the path of its sampler value (span/frame.h: the generic loop, or
// a fast path specialised in the headers below).  A span on which touching
// the texels ahead may pay (span/frame.h) goes on in the entry's twin: the
// same paths, a loop of their own (span/frame.h) whose loops touch, which
// the entry jumps to with the call's own arguments, so that the entry's
// paths keep the registers and the frame they would have without it.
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
        if (ahead_may_pay(image, s.groups)) return jump_to<SpanPath<V>, true>(s, SpanDest<false>{dst});
        return SpanPath<V>::template run<false, false>(s, SpanDest<false>{dst});
    }
};

template <unsigned V> struct ReadArray2d<V, true> {
    static int32_t entry(const ImageRecord* image, int32_t start, size_t count, float* dst_r, float* dst_g,
                         float* dst_b, float* dst_a, __m128 origin, __m128 step) {
        const Span s{image, start, count, group_count(count), origin, step};
        const SpanDest<true> d{{dst_r, dst_g, dst_b, dst_a}};
        if (!s.groups) return 0;
        if (ahead_may_pay(image, s.groups)) return jump_to<SpanPath<V>, true>(s, d);
        return SpanPath<V>::template run<true, false>(s, d);
    }
};

}  // namespace tovan::TOVAN_TIER_NS::span
