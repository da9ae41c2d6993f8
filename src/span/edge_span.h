// The span read of unnormalized linear clamp to edge: a set-up that tests the
// span once, then exactly one of four paths.
//   integer steps along a row   edge runs from one single-pixel read each,
//                               straddling groups through the four-wide read,
//                               the interior by the two-pass blend with the
//                               span's constant weights;
//   integer steps on a diagonal leading and trailing groups through the
//                               four-wide read, the interior as above;
//   row blend                   a fractional x step on one pair of inside
//                               rows: per-element weights, no clamp;
//   EdgeBlendLoop               everything else: the general loop of the
//                               bilinear span reads (span/linear_loop.h),
//                               per group the four-wide read's run of two
//                               rows or its gather, inlined.
// Every path's groups equal the four-wide read's at their coordinates, but
// for the constant-weight interiors, whose weights are those of the origin.
#pragma once

#include "span/linear_loop.h"

namespace tovan::TOVAN_TIER_NS::span {

inline constexpr unsigned kEdgeLinear = TOVAN_SAMPLER_VALUE(TOVAN_ADDRESS_CLAMP_EDGE, 0, TOVAN_FILTER_LINEAR);
inline constexpr float kOriginLimit = 1073741824.0f;  // 2^30

// the reads this span read calls
template <bool T>
__attribute__((noinline)) QuadSample edge_read4(const ImageRecord* r, F4 x, F4 y) {
    return quad::Read4_2d<kEdgeLinear, T>::entry(r, x, y);
}
template <bool T>
TOVAN_INLINE F4 edge_read1(const ImageRecord* r, F4 coord) {
    if constexpr (T) return read_2d_ff<kEdgeLinear>(r, coord);
    else return TOVAN_PLAIN_EDGE_READ(r, coord);
}

// The set-up of one call, lanes 0 (x) and 1 (y) of each vector.
struct EdgeSpan {
    const ImageRecord* r;
    int32_t start;
    size_t G;
    F4 o, step;        // the clamped origin min(origin, 2^30), the step
    I4 d;              // the steps rounded to int32
    I4 i0, i1;         // first and second taps of the sample at line index 0
    F4 w;              // their weights (fx, fy)
    int ok;            // bit 0: x passes, bit 1: y passes

    TOVAN_INLINE explicit EdgeSpan(const Span& s) : r(s.image), start(s.start), G(s.groups), step(s.step) {
        d = round_i(step);
        const F4 integral = _mm_cmpeq_ps(to_float(d), step);  // false for NaN and infinities
        o = fmin(s.origin, splat(kOriginLimit));
        // FractionGate: frac(o - 0.5) < 1 - |float(n) 2^-23|, n = start + count - 1 in 32 bits
        const F4 u = _mm_add_ps(o, splat(-0.5f));
        const F4 F = floor(u);
        w = _mm_sub_ps(u, F);
        const int32_t n = int32_t(uint32_t(start) + uint32_t(s.count) - 1u);
        const F4 reach = fabs(_mm_mul_ps(to_float(splat_i(n)), splat(1.1920928955078125e-07f)));
        const F4 pass = _mm_and_ps(integral, _mm_cmplt_ps(w, _mm_sub_ps(splat(1.0f), reach)));
        i0 = round_i(F);
        i1 = _mm_sub_epi32(i0, as_int(_mm_cmpneq_ps(u, F)));
        ok = lane_mask(pass) & 3;
        // the 32-bit tap arithmetic of the integer-step paths must be exact
        // on an axis, else the axis counts as failing
        if ((ok & 1) && !fits_integer_steps(lane0(i0), lane0(d), start, G, 3, 1)) ok &= ~1;
        if ((ok & 2) && !fits_integer_steps(lane<1>(i0), lane<1>(d), start, G, 3, 1)) ok &= ~2;
    }

    TOVAN_INLINE F4 ox() const { return broadcast<0>(o); }
    TOVAN_INLINE F4 oy() const { return broadcast<1>(o); }
    TOVAN_INLINE int32_t dx() const { return lane0(d); }
    TOVAN_INLINE int32_t dy() const { return lane<1>(d); }
    TOVAN_INLINE F4 lanes() const { return first_index(r, start); }
    // the float line indices of group g, formed afresh from the 32-bit sum
    TOVAN_INLINE F4 index_of(size_t g) const {
        const int32_t first = int32_t(uint32_t(start) + 4u * uint32_t(g));
        return to_float(_mm_add_epi32(splat_i(first), constant_a_i(r, TOVAN_CA_LANE_INDICES)));
    }
    TOVAN_INLINE F4 x_of(size_t g) const { return _mm_add_ps(ox(), _mm_mul_ps(broadcast<0>(step), index_of(g))); }
    TOVAN_INLINE F4 y_of(size_t g) const { return _mm_add_ps(oy(), _mm_mul_ps(broadcast<1>(step), index_of(g))); }
};

// ---- EdgeBlendLoop ----------------------------------------------------------------
// The general loop of the bilinear span reads (span/linear_loop.h) on the line
// from the clamped origin.
template <bool T>
TOVAN_INLINE int32_t edge_blend_loop(const Span& span, const EdgeSpan& s, const SpanDest<T>& d) {
    Span clamped = span;
    clamped.origin = s.o;
    return linear_loop<kEdgeLinear, T>(clamped, d);
}

// ---- RowBlendPath -------------------------------------------------------------------
// Fractional x step on rows y0 and, when fy != 0, y0 + 1, both inside.  A
// lane is inside when 0.5 <= x and x - 0.5 <= float(max_index.x), ordered
// comparisons: a NaN lane is never inside and no tap is formed from it.

template <bool T>
__attribute__((noinline)) void row_blend_path(const EdgeSpan& s, const SpanDest<T>& d) {
    const ImageRecord* r = s.r;
    const bool two_rows = lane<1>(s.i1) != lane<1>(s.i0);
    const F4 last = to_float(quad::broadcast<0>(max_index(r)));
    const F4 ox = s.ox(), oy = s.oy(), dx = broadcast<0>(s.step);
    // leftward when step.x < 0 or NaN
    const bool leftward = !(_mm_cvtss_f32(s.step) >= 0.0f);
    F4 f = s.lanes();
    F4 x = _mm_add_ps(ox, _mm_mul_ps(dx, f));
    size_t g = 0;
    auto advance = [&]() TOVAN_INLINE_LAMBDA {
        ++g;
        f = next_index(r, f);
        x = _mm_add_ps(ox, _mm_mul_ps(dx, f));
    };
    // a lane is inside when 0.5 <= x and x - 0.5 <= the last column (false for NaN)
    auto inside = [&]() TOVAN_INLINE_LAMBDA {
        return lane_mask(_mm_and_ps(_mm_cmple_ps(splat(0.5f), x), _mm_cmple_ps(_mm_add_ps(x, splat(-0.5f)), last))) == 0xF;
    };
    auto read4 = [&]() TOVAN_INLINE_LAMBDA { d.store(g, edge_read4<T>(r, x, oy)); };
    // leading groups: some lane not inside
    while (g < s.G && !inside()) read4(), advance();
    if (g < s.G) {
        const char* top = pixels(r) + row_offset_signed(r, lane<1>(s.i0));
        const F4 fy = broadcast<1>(s.w);
        auto interior = [&]<bool TwoRows, bool Leftward>() TOVAN_INLINE_LAMBDA {
            return row_blend_interior<T, TwoRows, Leftward>(r, s.G, top, ox, dx, fy, d, g, f, x);
        };
        if (two_rows) g = leftward ? interior.template operator()<true, true>() : interior.template operator()<true, false>();
        else g = leftward ? interior.template operator()<false, true>() : interior.template operator()<false, false>();
    }
    for (; g < s.G; advance()) read4();
}

// ---- the integer-step paths -------------------------------------------------------------

// the coordinate vector of a single-pixel read: x and y from lane 0 of each
TOVAN_INLINE F4 coordinate(F4 x, F4 y) { return _mm_unpacklo_ps(x, y); }

template <bool T>
__attribute__((noinline)) void edge_row_path(const EdgeSpan& s, const SpanDest<T>& d) {
    const ImageRecord* r = s.r;
    const F4 oy = s.oy();
    const int32_t dx = s.dx();
    if (dx == 0) {
        // every element samples the origin; the read is made even for G = 0
        d.fill(0, s.G, edge_read1<T>(r, coordinate(s.ox(), oy)));
        return;
    }
    const int32_t x0 = lane0(s.i0), ex = lane0(s.i1) - x0;
    const int32_t xs = int32_t(uint32_t(x0) + uint32_t(dx) * uint32_t(s.start));
    const int32_t width = r->max_index[0] + 1;
    const RowRuns runs = row_runs(xs, dx, ex, width, s.G, T);
    // an edge run holds the value of its first element
    auto edge_run = [&](size_t g0, size_t g1) TOVAN_INLINE_LAMBDA { d.fill(g0, g1, edge_read1<T>(r, coordinate(s.x_of(g0), oy))); };
    auto straddle = [&](size_t g) TOVAN_INLINE_LAMBDA { d.store(g, edge_read4<T>(r, s.x_of(g), oy)); };
    if (runs.lead_end) edge_run(0, runs.lead_end);
    if (runs.lead_straddle) straddle(runs.lead_end);
    const size_t n = runs.in_end - runs.in_begin;
    if (n + runs.extra) {
        // the tap rows, clamped to the image
        const int32_t y0 = lane<1>(s.i0), last_row = r->max_index[1];
        const bool collapsed_y = lane<1>(s.i1) == y0;
        const int32_t top_row = y0 < 0 ? 0 : (y0 >= last_row ? last_row : y0);
        const bool two_rows = y0 >= 0 && y0 < last_row && !collapsed_y;
        const char* top = pixels(r) + row_offset_signed(r, top_row);
        const int32_t c0 = int32_t(int64_t(xs) + 4 * int64_t(dx) * int64_t(runs.in_begin));
        const RowInterior run{size_t(runs.in_begin), n, c0, dx, ex != 0, runs.extra, OutsideTap::Edge, broadcast<0>(s.w)};
        const I4 high = T ? quad::high_word_mask(r) : _mm_setzero_si128();
        two_pass_blend<T>(run, top, top + intptr_t(r->row_pitch), two_rows, broadcast<1>(s.w), d, high);
    }
    if (runs.trail_straddle) straddle(runs.trail_begin - 1);
    if (runs.trail_begin < s.G) edge_run(runs.trail_begin, s.G);
}

template <bool T>
__attribute__((noinline)) void edge_diagonal_path(const EdgeSpan& s, const SpanDest<T>& d) {
    const ImageRecord* r = s.r;
    const int32_t dx = s.dx(), dy = s.dy();
    const int32_t x0 = lane0(s.i0), ex = lane0(s.i1) - x0;
    const int32_t y0 = lane<1>(s.i0), ey = lane<1>(s.i1) - y0;
    const int32_t xs = int32_t(uint32_t(x0) + uint32_t(dx) * uint32_t(s.start));
    const int32_t ys = int32_t(uint32_t(y0) + uint32_t(dy) * uint32_t(s.start));
    const DiagonalRuns runs = diagonal_runs(xs, ys, dx, dy, ex, ey, r->max_index[0] + 1, r->max_index[1] + 1, s.G);
    auto read4 = [&](size_t g) TOVAN_INLINE_LAMBDA { d.store(g, edge_read4<T>(r, s.x_of(g), s.y_of(g))); };
    for (size_t g = 0; g < runs.lead_end; ++g) read4(g);
    if (runs.in_end > runs.lead_end) {
        const int64_t k = 4 * int64_t(runs.lead_end);
        const int32_t col = int32_t(xs + dx * k), row = int32_t(ys + dy * k);
        const intptr_t pitch = intptr_t(r->row_pitch);
        const char* first = pixels(r) + row_offset_signed(r, row) + column_offset(col);
        const intptr_t stride = intptr_t(dy) * pitch + intptr_t(dx) * kPixelBytes;
        const I4 high = T ? quad::high_word_mask(r) : _mm_setzero_si128();
        diagonal_blend<T>(runs.lead_end, runs.in_end - runs.lead_end, first, stride, pitch, ex != 0, ey != 0,
                          broadcast<0>(s.w), broadcast<1>(s.w), d, high);
    }
    for (size_t g = runs.in_end; g < s.G; ++g) read4(g);
}

// ---- the case tree -------------------------------------------------------------------------

template <>
struct SpanPath<kEdgeLinear> {
    template <bool T>
    static TOVAN_INLINE int32_t run(const Span& span, const SpanDest<T>& d) {
        const EdgeSpan s(span);
        if (!(s.ok & 2)) return edge_blend_loop<T>(span, s, d);
        if (!(s.ok & 1)) {
            const int32_t y0 = lane<1>(s.i0), y1 = lane<1>(s.i1);
            if (!(s.dy() == 0 && y0 >= 0 && y1 <= s.r->max_index[1])) return edge_blend_loop<T>(span, s, d);
            row_blend_path<T>(s, d);
        } else if (s.dy() == 0) {
            edge_row_path<T>(s, d);
        } else {
            edge_diagonal_path<T>(s, d);
        }
        return 0;
    }
};

}  // namespace tovan::TOVAN_TIER_NS::span
