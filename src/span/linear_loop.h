// The general loop of the bilinear span reads of address modes none, clamp
// to edge, repeat and mirrored repeat, and of normalized clamp to border
// (sampler values 16, 18 and 24 to 28; value 17 has a loop of its own,
// span/border_span.h).  Each group is what the four-wide read of the value
// makes of it, bit for bit, for every input, from the same two pieces of
// that read:
//   its run test   where the four lanes blend columns c+k and c+k+1 of one
//                  pair of rows: those two runs of five texels, ten loads;
//   its gather     the taps and weights of both axes and the sixteen texels,
//                  one load each (clamp to border with a tap outside: its
//                  masked gather).
// The read's other paths (one row, columns in a run but some lane not
// blending, stride two) are left out: each costs tests on every group, and
// on the lines they rarely serve their branches cost more than they save.
// Where a line's groups are seldom runs, the run test itself costs more than
// it saves, and the gather alone serves every group: the step decides, once
// per span.
#pragma once

#include "span/integer_step.h"

namespace tovan::TOVAN_TIER_NS::span {

// a group's QuadSample as the four-wide reads hold it, stored
template <bool T>
TOVAN_INLINE void store_quad(const SpanDest<T>& d, size_t g, const quad::Quad& q) {
#if defined(TOVAN_TIER_AVX10)
    store_group(d, g, Group{q.lo, q.hi});
#else
    d.store(g, q);
#endif
}

template <unsigned V>
struct LinearLoop {
    static constexpr unsigned A = Mode<V>::address;

    const ImageRecord* r;
    F4 size_x, size_y;

    TOVAN_INLINE explicit LinearLoop(const ImageRecord* image) : r(image) {
        const I4 size = as_int(extent(r));
        size_x = as_float(quad::broadcast<0>(size)), size_y = as_float(quad::broadcast<1>(size));
    }

    template <bool T>
    TOVAN_INLINE bool run(F4 x, F4 y, quad::Quad& q) const {
        return quad::linear_run<V, T>(r, x, y, size_x, size_y, T ? quad::high_word_mask(r) : _mm_setzero_si128(), q);
    }
    template <bool T>
    TOVAN_INLINE quad::Quad gather(F4 x, F4 y) const {
        const I4 high = T ? quad::high_word_mask(r) : _mm_setzero_si128();
        const quad::LinearTaps t = quad::linear_taps_xy<V>(r, x, y, size_x, size_y);
        if (A == kBorder && quad::some_tap_outside(t)) return quad::texel_gather<T, true>(r, t.x, t.y, high);
        return quad::texel_gather<T>(r, t.x, t.y, high);
    }

    // Whether the run test should come first on this span: where a group's
    // four lanes stay on one pair of rows and on consecutive columns, which
    // the step, in texels, tells: a line in general position crosses a row
    // in a share 3 |dy| of its groups and skips or repeats a column in a
    // share 3 |dx - 1|.  Measured on rotated lines, the test first is 10 % to
    // 45 % faster than the gather alone where a quarter of the groups or
    // more are runs, and up to 20 % slower where none is.  (A line on texel
    // centres, whose groups do not blend, fails the test wherever it is
    // made, as it does in the read.)
    TOVAN_INLINE bool runs_likely(const Span& s) const {
        float dx = _mm_cvtss_f32(s.step), dy = _mm_cvtss_f32(broadcast<1>(s.step));
        if constexpr (Mode<V>::normalized) dx *= _mm_cvtss_f32(size_x), dy *= _mm_cvtss_f32(size_y);
        const float across = 1.0f - 3.0f * (dy < 0.0f ? -dy : dy);
        const float along = 1.0f - 3.0f * (dx < 1.0f ? 1.0f - dx : dx - 1.0f);
        return across > 0.0f && along > 0.0f && across * along >= 0.25f;  // false for NaN
    }
};

template <unsigned V, bool T, bool Runs>
TOVAN_INLINE void linear_groups(const LinearLoop<V>& loop, const Span& s, const SpanDest<T>& d) {
    each_group<Mode<V>::normalized, true>(s, [&](size_t g, F4 x, F4 y) TOVAN_INLINE_LAMBDA {
        quad::Quad q;
        if (!(Runs && loop.template run<T>(x, y, q))) q = loop.template gather<T>(x, y);
        store_quad(d, g, q);
    });
}

template <unsigned V, bool T>
TOVAN_INLINE void linear_loop(const Span& s, const SpanDest<T>& d) {
    const LinearLoop<V> loop(s.image);
    if (loop.runs_likely(s)) linear_groups<V, T, true>(loop, s, d);
    else linear_groups<V, T, false>(loop, s, d);
}

template <unsigned V>
    requires(Mode<V>::linear && V != 17 && V != 18)
struct SpanPath<V> {
    template <bool T>
    static TOVAN_INLINE void run(const Span& s, const SpanDest<T>& d) { linear_loop<V, T>(s, d); }
};

}  // namespace tovan::TOVAN_TIER_NS::span
