// The span read of unnormalized linear clamp to border (sampler value 17),
// both layouts, every tier.  One test of the span's two ends against the
// image stores a span wholly outside as zeros; a fraction gate decides
// whether every element shares the origin's weights and has integer taps
// that advance by whole steps.  Then one path serves the span:
//   ConstantSpan     zero step: one sample stored into every element;
//   BorderBlendLoop  the general path: per-element taps and weights, zero
//                    runs at the ends, masked groups at the image's edges,
//                    sixteen plain loads per group inside;
//   RowBlendPath     one row pair with a fractional column step;
//   one-row runs     integer column step along one row: zero runs, at most
//                    two straddling groups, an interior at constant weights;
//   slanted runs     integer steps that change row, likewise.
// Straddling groups go through the four-wide read of the same value and
// layout, at coordinates formed from the integer index; no texel outside the
// image is ever loaded.
#pragma once

#include "span/integer_step.h"

namespace tovan::TOVAN_TIER_NS::span {

inline constexpr unsigned kBorderLinear = TOVAN_SAMPLER_VALUE(TOVAN_ADDRESS_CLAMP, 0, TOVAN_FILTER_LINEAR);

// ---- the four-wide read of the straddling groups --------------------------------

template <bool T>
TOVAN_INLINE QuadSample border_read4(const ImageRecord* r, F4 x, F4 y) {
    return quad::Read4_2d<kBorderLinear, T>::entry(r, x, y);
}

// the float index of group g's lanes from the integer index start + 4g + lane
// (32-bit wrapping sum, then one rounding)
TOVAN_INLINE F4 group_index(const ImageRecord* r, int32_t start, size_t g) {
    const int32_t n = int32_t(uint32_t(start) + uint32_t(g) * 4u);
    return to_float(_mm_add_epi32(splat_i(n), constant_a_i(r, TOVAN_CA_LANE_INDICES)));
}

template <bool T>
TOVAN_INLINE void zero_group(const SpanDest<T>& d, size_t g) { d.store(g, QuadSample{}); }

// ---- one group of the border blend loop ---------------------------------------------

// Tap codes: the index where 0 <= index <= max_index, negative otherwise (an
// index above max_index becomes -1), so that one vector is both the outside
// mask (its sign bits) and the index.
struct BorderTaps {
    I4 r0, r1, c0, c1;
    F4 wx, wy;

    // every corner of every lane outside
    TOVAN_INLINE bool wholly_outside() const {
        return lane_mask_i(_mm_or_si128(_mm_and_si128(r0, r1), _mm_and_si128(c0, c1))) == 0xF;
    }
    // some tap of some lane outside
    TOVAN_INLINE bool some_outside() const {
        return lane_mask_i(_mm_or_si128(_mm_or_si128(r0, r1), _mm_or_si128(c0, c1))) != 0;
    }
};

TOVAN_INLINE void border_axis(F4 c, I4 last, I4& i0, I4& i1, F4& w) {
    const TapLanes t = raw_taps(_mm_add_ps(c, splat(-0.5f)));
    i0 = _mm_or_si128(t.i0, _mm_cmpgt_epi32(t.i0, last));
    i1 = _mm_or_si128(t.i1, _mm_cmpgt_epi32(t.i1, last));
    w = t.w;
}

TOVAN_INLINE BorderTaps border_taps(F4 x, F4 y, I4 mx, I4 my) {
    BorderTaps t;
    border_axis(x, mx, t.c0, t.c1, t.wx);
    border_axis(y, my, t.r0, t.r1, t.wy);
    return t;
}

// The bilinear blend of a group's four corners, each as 2^9 + word * 2^-14
// (quad/fetch.h): x first, then y, every blend taken (a collapsed pair
// blends with weight 0 and gives its first tap; a non-finite coordinate's
// NaN weight gives NaN).
template <bool T>
TOVAN_INLINE QuadSample blend_corners(const Pairs& t00, const Pairs& t01, const Pairs& t10, const Pairs& t11,
                                      F4 wx, F4 wy, I4 high) {
    const quad::Weights kx = quad::weights<T>(wx);
    const Samples top = quad::row_lerp(quad::word_floats<T>(t00, high), quad::word_floats<T>(t01, high), kx);
    const Samples bottom = quad::row_lerp(quad::word_floats<T>(t10, high), quad::word_floats<T>(t11, high), kx);
    return quad::result<T>(quad::lerp(top, bottom, quad::weights<T>(wy)));
}

// Masked: a corner is loaded only where its row and column codes are both
// non-negative, BorderPixel elsewhere.  Direct: all sixteen loaded.
template <bool T, bool Masked>
TOVAN_INLINE QuadSample blend_group(const ImageRecord* r, const BorderTaps& t, I4 high) {
    const quad::Lanes64 row0 = quad::row_offsets(r, t.r0), row1 = quad::row_offsets(r, t.r1);
    const quad::Lanes64 col0 = quad::column_offsets(t.c0), col1 = quad::column_offsets(t.c1);
    auto corner = [&](const quad::Lanes64& row, const quad::Lanes64& col, I4 rc, I4 cc) TOVAN_INLINE_LAMBDA {
        const quad::Texels4 p = quad::texels(r, row, col);
        if constexpr (Masked) return quad::border_gather(p, lane_mask_i(_mm_or_si128(rc, cc)));
        else return quad::gather(p);
    };
    const Pairs t00 = corner(row0, col0, t.r0, t.c0), t01 = corner(row0, col1, t.r0, t.c1);
    const Pairs t10 = corner(row1, col0, t.r1, t.c0), t11 = corner(row1, col1, t.r1, t.c1);
    return blend_corners<T>(t00, t01, t10, t11, t.wx, t.wy, high);
}

// The general path: per group, coordinates from the accumulated float index,
// taps and weights per lane; a leading zero run, the masked groups where the
// span enters the image, the direct groups inside it, the masked groups where
// it leaves, a trailing zero run.  No phase comes back.
template <bool T, bool Ahead>
TOVAN_INLINE void border_blend_loop(const ImageRecord* r, int32_t start, size_t G, const SpanDest<T>& dst, F4 origin,
                                    F4 step) {
    if (G == 0) return;
    const F4 ox = broadcast<0>(origin), oy = broadcast<1>(origin);
    const F4 sx = broadcast<0>(step), sy = broadcast<1>(step);
    const I4 last = max_index(r);
    const I4 mx = quad::broadcast<0>(last), my = quad::broadcast<1>(last);
    const F4 four = constant_a(r, TOVAN_CA_FOUR);
    const I4 high = T ? quad::high_word_mask(r) : _mm_setzero_si128();
    F4 f = first_index(r, start);
    auto taps = [&]() TOVAN_INLINE_LAMBDA {
        return border_taps(_mm_add_ps(ox, _mm_mul_ps(sx, f)), _mm_add_ps(oy, _mm_mul_ps(sy, f)), mx, my);
    };
    size_t g = 0;
    BorderTaps t = taps();
    TexelsAhead<false, true, Ahead> ahead(r, start, G, origin, step);
    ahead.before(0);
    // advances to the next group; false when the span is done
    auto next = [&]() TOVAN_INLINE_LAMBDA {
        if (++g == G) return false;
        ahead.before(g);
        f = _mm_add_ps(f, four);
        t = taps();
        return true;
    };
    while (t.wholly_outside()) {
        zero_group(dst, g);
        if (!next()) return;
    }
    if (t.some_outside()) {
        do {
            dst.store(g, blend_group<T, true>(r, t, high));
            if (!next()) return;
        } while (t.some_outside());
    }
    do {
        dst.store(g, blend_group<T, false>(r, t, high));
        if (!next()) return;
    } while (!t.some_outside());
    if (!t.wholly_outside()) {
        do {
            dst.store(g, blend_group<T, true>(r, t, high));
            if (!next()) return;
        } while (!t.wholly_outside());
    }
    dst.zero(g, G);
}

// ---- the row blend path -----------------------------------------------------------------

// One row pair inside the image (rows `row` and row + 1, the second only when
// fy != 0), a fractional column step: per-lane column taps and weights.
template <bool T>
TOVAN_INLINE void row_blend_path(const ImageRecord* r, int32_t start, size_t G, const SpanDest<T>& dst, F4 origin,
                                 F4 step, int32_t row, bool two_rows, F4 fy) {
    if (G == 0) return;
    const F4 ox = broadcast<0>(origin), oy = broadcast<1>(origin), sx = broadcast<0>(step);
    const F4 half = constant_a(r, TOVAN_CA_HALF);
    const F4 width = broadcast<0>(extent(r));
    const F4 last = to_float(quad::broadcast<0>(max_index(r)));
    const F4 four = constant_a(r, TOVAN_CA_FOUR);
    const bool decreasing = !(_mm_cvtss_f32(sx) >= 0.0f);  // a NaN step runs leftward
    F4 f = first_index(r, start);
    F4 x = _mm_add_ps(ox, _mm_mul_ps(sx, f));
    size_t g = 0;
    auto next = [&]() TOVAN_INLINE_LAMBDA {
        if (++g == G) return false;
        f = _mm_add_ps(f, four);
        x = _mm_add_ps(ox, _mm_mul_ps(sx, f));
        return true;
    };
    auto inside = [&]() TOVAN_INLINE_LAMBDA {
        return _mm_and_ps(_mm_cmple_ps(half, x), _mm_cmple_ps(_mm_sub_ps(x, half), last));
    };
    // leading zero run: every lane beyond the near edge
    if (decreasing) {
        while (lane_mask(_mm_cmple_ps(width, _mm_sub_ps(x, half))) == 0xF) {
            zero_group(dst, g);
            if (!next()) return;
        }
    } else {
        const F4 before = _mm_xor_ps(half, splat_bits(0x80000000u));
        while (lane_mask(_mm_cmple_ps(x, before)) == 0xF) {
            zero_group(dst, g);
            if (!next()) return;
        }
    }
    while (lane_mask(inside()) != 0xF) {
        dst.store(g, border_read4<T>(r, x, oy));
        if (!next()) return;
    }
    // the interior: every lane's taps inside the row; only the far edge is
    // tested again
    const char* top = pixels(r) + row_offset_signed(r, row);
    if (two_rows)
        g = decreasing ? row_blend_interior<T, true, true>(r, G, top, ox, sx, fy, dst, g, f, x)
                       : row_blend_interior<T, true, false>(r, G, top, ox, sx, fy, dst, g, f, x);
    else
        g = decreasing ? row_blend_interior<T, false, true>(r, G, top, ox, sx, fy, dst, g, f, x)
                       : row_blend_interior<T, false, false>(r, G, top, ox, sx, fy, dst, g, f, x);
    if (g == G) return;
    // every group after the interior through the four-wide read
    do {
        dst.store(g, border_read4<T>(r, x, oy));
    } while (next());
}

// ---- the integer-step paths ------------------------------------------------------------------

// What the entry fixes once per span for the integer-step paths: the integer
// steps, the first taps and weights at the origin, the first tap column and
// row of element 0 (exact: the entry has checked the 64-bit bound).
struct StepSpan {
    int32_t dx, dy;
    int32_t i0x, i1x, i0y, i1y;
    int32_t col0, row0;
    int32_t ex, ey;  // 1 where the axis blends two taps
    F4 fx, fy;       // the weights, in every lane
};

// Group g read by the four-wide read at the coordinates of its integer
// indices (never accumulated).
template <bool T, bool Rows>
TOVAN_INLINE void straddle(const ImageRecord* r, int32_t start, size_t g, const SpanDest<T>& dst, F4 origin,
                           F4 step) {
    const F4 f = group_index(r, start, g);
    const F4 x = _mm_add_ps(broadcast<0>(origin), _mm_mul_ps(broadcast<0>(step), f));
    const F4 y = Rows ? _mm_add_ps(broadcast<1>(origin), _mm_mul_ps(broadcast<1>(step), f)) : broadcast<1>(origin);
    dst.store(g, border_read4<T>(r, x, y));
}

TOVAN_INLINE bool row_inside(const ImageRecord* r, int32_t y) { return y >= 0 && y <= r->max_index[1]; }

// Spans along one row, dx != 0: leading zero run, at most one group across
// the near edge, the interior (every tap inside the row), at most one group
// across the far edge, trailing zero run.  c is the first tap column of the
// group's first element; the group's taps span [c, c + 3 dx + ex] (dx > 0)
// or [c + 3 dx, c + ex] (dx < 0).
template <bool T>
TOVAN_INLINE void row_step_path(const ImageRecord* r, int32_t start, size_t G, const SpanDest<T>& dst, F4 origin,
                                F4 step, const StepSpan& s) {
    const bool top_in = row_inside(r, s.i0y), bottom_in = s.ey && row_inside(r, s.i1y);
    if (!top_in && !bottom_in) {
        // both tap rows outside (the top row one above the image, the
        // bottom row collapsed onto it): every sample is 0.0
        dst.zero(0, G);
        return;
    }
    // The transposed unit-step window may take one group more, its tap
    // beyond the far edge 0.0; not where the bottom row lies outside (the
    // group is then left to the four-wide read).
    const RowRuns runs = row_runs(s.col0, s.dx, s.ex, r->max_index[0] + 1, G, T && (!s.ey || bottom_in));
    dst.zero(0, runs.lead_end);
    if (runs.lead_straddle) straddle<T, false>(r, start, runs.lead_end, dst, origin, step);
    const intptr_t pitch = intptr_t(r->row_pitch);
    const RowInterior run{size_t(runs.in_begin), size_t(runs.in_end - runs.in_begin),
                          int32_t(uint32_t(s.col0) + 4u * uint32_t(s.dx) * uint32_t(runs.in_begin)),
                          s.dx, s.ex != 0, runs.extra, OutsideTap::Zero, s.fx};
    const char* top = top_in ? pixels(r) + intptr_t(s.i0y) * pitch : nullptr;
    const char* bottom = bottom_in ? pixels(r) + intptr_t(s.i1y) * pitch : nullptr;
    two_pass_blend<T>(run, top, bottom, s.ey != 0, s.fy, dst, T ? quad::high_word_mask(r) : _mm_setzero_si128());
    if (runs.trail_straddle) straddle<T, false>(r, start, runs.trail_begin - 1, dst, origin, step);
    dst.zero(runs.trail_begin, G);
}

// Spans that change row.  The four sign cases of (dx, dy) differ in which
// taps of a group lie nearest to the image and farthest along the span:
// element 0 has the group's first rows (dy > 0: the smallest) and columns
// (dx >= 0: the smallest), element 3 its last.
template <bool T>
TOVAN_INLINE void slanted_path(const ImageRecord* r, int32_t start, size_t G, const SpanDest<T>& dst, F4 origin,
                               F4 step, const StepSpan& s) {
    const int64_t W = int64_t(r->max_index[0]) + 1, H = int64_t(r->max_index[1]) + 1;
    const int64_t dx = s.dx, dy = s.dy, hx = s.ex, hy = s.ey;
    const bool left = dx < 0, up = dy < 0;
    int64_t c = s.col0, rw = s.row0;
    size_t g = 0;
    auto advance = [&]() TOVAN_INLINE_LAMBDA { ++g, c += 4 * dx, rw += 4 * dy; };
    auto read = [&]() TOVAN_INLINE_LAMBDA { straddle<T, true>(r, start, g, dst, origin, step), advance(); };
    // the first element's near taps (on the side the span comes from) and
    // the last element's far taps
    auto near_col = [&]() TOVAN_INLINE_LAMBDA { return left ? c + hx : c; };
    auto near_row = [&]() TOVAN_INLINE_LAMBDA { return up ? rw + hy : rw; };
    auto far_col = [&]() TOVAN_INLINE_LAMBDA { return left ? c + 3 * dx : c + 3 * dx + hx; };
    auto far_row = [&]() TOVAN_INLINE_LAMBDA { return up ? rw + 3 * dy : rw + 3 * dy + hy; };
    auto before_col = [&](int64_t x) TOVAN_INLINE_LAMBDA { return left ? x >= W : x < 0; };
    auto before_row = [&](int64_t y) TOVAN_INLINE_LAMBDA { return up ? y >= H : y < 0; };
    // 1, 2: wholly before the image in y, then in x
    while (g < G && before_row(far_row())) zero_group(dst, g), advance();
    while (g < G && before_col(far_col())) zero_group(dst, g), advance();
    if (W <= 0) {
        dst.zero(g, G);
        return;
    }
    // 3: across the near edges (dx = 0 can stay there; dx < 0 one group at most)
    auto near_out = [&]() TOVAN_INLINE_LAMBDA { return before_col(near_col()) || before_row(near_row()); };
    if (left) {
        if (g < G && near_out()) read();
    } else {
        while (g < G && near_out()) read();
    }
    // 4: the interior, every tap of the last element inside the far edges
    auto inside = [&]() TOVAN_INLINE_LAMBDA {
        return (left ? far_col() >= 0 : far_col() < W) && (up ? far_row() >= 0 : far_row() < H);
    };
    if (g < G && inside()) {
        const size_t g0 = g;
        const int64_t c0 = c, r0 = rw;
        do advance();
        while (g < G && inside());
        const intptr_t pitch = intptr_t(r->row_pitch);
        const char* top = pixels(r) + intptr_t(r0) * pitch + intptr_t(c0) * kPixelBytes;
        const intptr_t stride = intptr_t(dy) * pitch + intptr_t(dx) * kPixelBytes;
        diagonal_blend<T>(g0, g - g0, top, stride, pitch, hx != 0, hy != 0, s.fx, s.fy, dst,
                          T ? quad::high_word_mask(r) : _mm_setzero_si128());
    }
    // 5: the far straddles, until the first element's near taps lie beyond
    // both far edges (dx < 0: one group at most)
    auto beyond = [&]() TOVAN_INLINE_LAMBDA {
        return (left ? near_col() < 0 : near_col() >= W) && (up ? near_row() < 0 : near_row() >= H);
    };
    if (left) {
        if (g < G && !beyond()) read();
    } else {
        while (g < G && !beyond()) read();
    }
    dst.zero(g, G);
}

// ---- the entry ------------------------------------------------------------------------------

// float of a 64-bit span index, rounded once (32-bit build: |n| < 2^34,
// exact in double)
TOVAN_INLINE float index_float(int64_t n) {
#if defined(__x86_64__)
    return float(n);
#else
    if (n == int64_t(int32_t(n))) return float(int32_t(n));
    return float(double(int32_t(n >> 2)) * 4.0 + double(int32_t(n & 3)));
#endif
}

// The border blend loop as a loop of its own.
struct BorderBlendLoop {
    template <bool T, bool Ahead>
    static TOVAN_INLINE int32_t run(const Span& s, const SpanDest<T>& d) {
        border_blend_loop<T, Ahead>(s.image, s.start, s.groups, d, s.origin, s.step);
        return 0;
    }
};

template <bool T>
TOVAN_INLINE int32_t border_span(const Span& sp, const SpanDest<T>& dst) {
    const ImageRecord* r = sp.image;
    const int32_t start = sp.start;
    const size_t count = sp.count, G = sp.groups;
    const F4 origin = sp.origin, step = sp.step;
    // the last index in 64 bits: a count beyond the 32-bit range must not
    // wrap it back near the first
    const int64_t last_index = int64_t(start) + int64_t(count) - 1;
    const F4 f_first = _mm_set1_ps(float(start)), f_last = _mm_set1_ps(index_float(last_index));
    const F4 c_first = _mm_add_ps(origin, _mm_mul_ps(step, f_first));
    const F4 c_last = _mm_add_ps(origin, _mm_mul_ps(step, f_last));
    const F4 half = constant_a(r, TOVAN_CA_HALF);
    {
        // hi and lo: c_last wherever a NaN takes part
        const F4 hi = _mm_max_ps(c_first, c_last), lo = _mm_min_ps(c_first, c_last);
        const F4 beyond = _mm_or_ps(_mm_cmple_ps(hi, _mm_xor_ps(half, splat_bits(0x80000000u))),
                                    _mm_cmple_ps(extent(r), _mm_sub_ps(lo, half)));
        if (lane_mask(beyond)) {
            dst.zero(0, G);
            return 0;
        }
    }
    // the fraction gate: bit 0 x, bit 1 y
    const I4 d = round_i(step);
    const F4 whole = _mm_cmpeq_ps(to_float(d), step);
    int pass = 0;
    if (lane_mask(whole) & 3) {
        const F4 v = _mm_sub_ps(origin, half);
        const F4 frac = _mm_sub_ps(v, floor(v));
        const F4 bound = _mm_sub_ps(constant_a(r, TOVAN_CA_ONE),
                                    _mm_and_ps(_mm_mul_ps(f_last, splat(0x1p-23f)), constant_b(r, TOVAN_CB_ABS_MASK)));
        pass = lane_mask(_mm_and_ps(whole, _mm_cmplt_ps(frac, bound))) & 3;
    }
    // the general loop inline, or its copy that touches ahead (span/frame.h)
    auto blend_loop = [&]() TOVAN_INLINE_LAMBDA { return loop_here<BorderBlendLoop>(sp, dst); };
    if (!(pass & 2)) return blend_loop();

    const TapLanes t = raw_taps(_mm_add_ps(origin, splat(-0.5f)));
    StepSpan s;
    s.dx = lane0(d), s.dy = lane<1>(d);
    s.i0x = lane0(t.i0), s.i1x = lane0(t.i1), s.i0y = lane<1>(t.i0), s.i1y = lane<1>(t.i1);
    s.fx = broadcast<0>(t.w), s.fy = broadcast<1>(t.w);
    if (!fits_integer_steps(s.i0y, s.dy, start, G, 0, 0)) return blend_loop();
    if (!fits_integer_steps(s.i0x, s.dx, start, G, 0, 0)) pass &= ~1;
    if (!(pass & 1)) {
        if (!(_mm_cvtss_f32(broadcast<1>(step)) == 0.0f && s.i0y >= 0 && s.i1y <= r->max_index[1]))
            return blend_loop();
        row_blend_path<T>(r, start, G, dst, origin, step, s.i0y, s.i1y != s.i0y, s.fy);
        return 0;
    }
    s.ex = s.i1x != s.i0x, s.ey = s.i1y != s.i0y;
    s.col0 = int32_t(uint32_t(s.i0x) + uint32_t(s.dx) * uint32_t(start));
    s.row0 = int32_t(uint32_t(s.i0y) + uint32_t(s.dy) * uint32_t(start));
    if (s.dy != 0) {
        slanted_path<T>(r, start, G, dst, origin, step, s);
        return 0;
    }
    if (s.dx != 0) {
        row_step_path<T>(r, start, G, dst, origin, step, s);
        return 0;
    }
    // one sample for the whole span
    F4 sample;
    if constexpr (T) {
        sample = read_2d_ff<kBorderLinear>(r, origin);
    } else {
        const I4 last = max_index(r);
        TapLanes b;
        border_axis(origin, last, b.i0, b.i1, b.w);  // the origin's taps, an index above max_index as -1
        sample = linear_plane<kBorder>(r, pixels(r), b);
    }
    dst.fill(0, G, sample);
    return 0;
}

template <> struct SpanPath<kBorderLinear> {
    template <bool T>
    static TOVAN_INLINE int32_t run(const Span& s, const SpanDest<T>& d) { return border_span<T>(s, d); }
};

}  // namespace tovan::TOVAN_TIER_NS::span
