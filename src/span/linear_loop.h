// The general loop of the bilinear span reads of address modes none, clamp
// to edge, repeat and mirrored repeat, and of normalized clamp to border
// (sampler values 16, 18 and 24 to 28; value 17 has a loop of its own,
// span/border_span.h).  Each group is what the four-wide read of the value
// makes of it, bit for bit, for every input, from the same two pieces of
// that read:
//   its run test   where the four lanes blend columns c+k and c+k+1 of one
//                  pair of rows: those two runs of five texels, ten loads;
//   its gather     the taps and weights of both axes and the sixteen texels,
//                  one load each, every blend taken (clamp to border, whose
//                  blends depend on its collapse tests: the read's gather,
//                  masked where a tap lies outside).
// The read's other paths (one row, columns in a run but some lane not
// blending, stride two) are left out: each costs tests on every group, and
// on the slanted lines they rarely serve their branches cost more than they
// save.  Where a line's groups are seldom runs, the run test itself costs
// more than it saves, and the gather alone serves every group: the step and
// a few of the span's groups decide, once per span.  A line with no y step,
// which keeps to one row (pair), is left to the whole read, whose one-row
// paths serve it.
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
        if constexpr (A == kBorder) {
            if (quad::some_tap_outside(t)) return quad::texel_gather<T, true>(r, t.x, t.y, high);
            return quad::texel_gather<T>(r, t.x, t.y, high);
        } else {
            return quad::full_gather<T>(r, t.x, t.y, high);
        }
    }

    // Whether the run test should come first on this span: where a quarter
    // of its groups or more are runs, it is 10 % to 45 % faster than the
    // gather alone, measured on rotated lines, and up to 20 % slower where
    // none is.  Runs need a group's four lanes on one pair of rows and on
    // consecutive columns: a line in general position crosses a row in a
    // share 3 |dy| of its groups and skips or repeats a column in a share
    // 3 |dx - 1| (steps in texels), so that no line outside |dy| < 1/3,
    // |dx - 1| < 1/3 has many.  Those shares hold where the line meets the
    // grid at every phase along the span; where a group's step, 4 dx or
    // 4 dy, lies so near a whole number that the phase moves less than two
    // texels over the span, the share is that of the phase it keeps (every
    // group of an x step 0.75 is a run, or none), and the read's test is
    // made, without its loads, on up to eight groups spread over the span.
    // Their coordinates here come from the integer index; beyond 2^24 they
    // may differ from the loop's by a rounding, which changes nothing but
    // the choice.
    template <bool T>
    TOVAN_INLINE bool runs_likely(const Span& s, const Line& line) const {
        float dx = _mm_cvtss_f32(s.step), dy = _mm_cvtss_f32(broadcast<1>(s.step));
        if constexpr (Mode<V>::normalized) dx *= _mm_cvtss_f32(size_x), dy *= _mm_cvtss_f32(size_y);
        if (!(dy > -1.0f / 3.0f && dy < 1.0f / 3.0f && dx > 2.0f / 3.0f && dx < 4.0f / 3.0f)) return false;
        const double groups = double(s.groups);
        if (groups * off_whole(4.0 * dx) >= 2.0 && groups * off_whole(4.0 * dy) >= 2.0) {
            const float across = 1.0f - 3.0f * (dy < 0.0f ? -dy : dy);
            const float along = 1.0f - 3.0f * (dx < 1.0f ? 1.0f - dx : dx - 1.0f);
            return across * along >= 0.25f;
        }
        const size_t n = s.groups < 8 ? s.groups : 8;
        const I4 lanes = constant_a_i(r, TOVAN_CA_LANE_INDICES);
        size_t runs = 0;
        quad::Quad unused;
        for (size_t k = 0; k < n; ++k) {
            const size_t g = (2 * k + 1) * s.groups / (2 * n);
            const F4 f = to_float(_mm_add_epi32(splat_i(int32_t(uint32_t(s.start) + 4u * uint32_t(g))), lanes));
            runs += quad::linear_run<V, T, false>(r, line.x(f), line.y(f), size_x, size_y, _mm_setzero_si128(), unused);
        }
        return 4 * runs >= n;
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

// A line that keeps to one row (a zero y step) is left to the four-wide read
// whole: its one-row paths serve such lines.
template <unsigned V, bool T>
TOVAN_INLINE void linear_loop(const Span& s, const SpanDest<T>& d) {
    if (_mm_cvtss_f32(broadcast<1>(s.step)) == 0.0f) return span_loop<V, T>(s, d);
    const LinearLoop<V> loop(s.image);
    if (loop.template runs_likely<T>(s, Line(s))) linear_groups<V, T, true>(loop, s, d);
    else linear_groups<V, T, false>(loop, s, d);
}

template <unsigned V>
    requires(Mode<V>::linear && V != 17 && V != 18)
struct SpanPath<V> {
    template <bool T>
    static TOVAN_INLINE void run(const Span& s, const SpanDest<T>& d) { linear_loop<V, T>(s, d); }
};

}  // namespace tovan::TOVAN_TIER_NS::span
