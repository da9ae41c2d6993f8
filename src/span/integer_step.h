// Integer-step span pieces shared by the linear span fast paths: spans whose
// steps are whole numbers, so that every element has the same weights and its
// taps advance by whole texels.  Here: a group's values as the loops hold
// them, the range in which the 32-bit tap arithmetic is exact, the run bounds
// of one-row and diagonal spans, the interior loops of the two-pass blend
// (one row per pass; the steps +-1, +-2 and any other, with and without an x
// blend; the unit-step window of both layouts), the diagonal interior and the row
// blend's interior (a fractional x step on fixed rows).
//
// Two-pass blend: pass 1 stores each interior element's x blend T on its top
// row; pass 2, only with a second row, reads T back and stores T + fy (B - T).
// A row that lies outside the image (clamp to border) counts 0.0: pass 1 then
// stores zeros, and pass 2 blends T with 0.0.  With both rows inside, one pass
// over the two rows stores T + fy (B - T) at once: the same loads and the same
// bits, without the store and reload of T.
#pragma once

#include "span/frame.h"

namespace tovan::TOVAN_TIER_NS::span {

using quad::Pairs;
using quad::Samples;

// ---- groups ----------------------------------------------------------------------
// The values of one group as the interior loops hold them.  AVX10: two
// 256-bit vectors, samples 0|1 and 2|3 (plain) or planes R|G and B|A
// (transposed); the other tiers: the group's QuadSample.
#if defined(TOVAN_TIER_AVX10)
using quad::F8;
struct Group {
    F8 a, b;
};
template <bool T>
TOVAN_INLINE Group group_of(const Samples& s) {
    if constexpr (T)
        return {_mm256_shuffle_ps(s.lo, s.hi, _MM_SHUFFLE(2, 0, 2, 0)), _mm256_shuffle_ps(s.lo, s.hi, _MM_SHUFFLE(3, 1, 3, 1))};
    else return {s.lo, s.hi};
}
// the lanes in reverse order (element 3 first)
template <bool T>
TOVAN_INLINE Group reversed(const Group& q) {
    if constexpr (T) return {_mm256_permute_ps(q.a, _MM_SHUFFLE(0, 1, 2, 3)), _mm256_permute_ps(q.b, _MM_SHUFFLE(0, 1, 2, 3))};
    else return {_mm256_permute2f128_ps(q.b, q.b, 0x01), _mm256_permute2f128_ps(q.a, q.a, 0x01)};
}
// t + fy (b - t) in every lane
TOVAN_INLINE Group blend_rows(const Group& t, const Group& b, F4 fy) {
    const F8 w = quad::join(fy, fy);
    return {_mm256_add_ps(t.a, _mm256_mul_ps(w, _mm256_sub_ps(b.a, t.a))),
            _mm256_add_ps(t.b, _mm256_mul_ps(w, _mm256_sub_ps(b.b, t.b)))};
}
#else
using Group = QuadSample;
template <bool T>
TOVAN_INLINE Group group_of(const Samples& s) { return quad::result<T>(s); }
template <bool T>
TOVAN_INLINE Group reversed(const Group& q) {
    if constexpr (T) {
        auto rev = [](F4 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)); };
        return {{rev(q.v[0]), rev(q.v[1]), rev(q.v[2]), rev(q.v[3])}};
    } else {
        return {{q.v[3], q.v[2], q.v[1], q.v[0]}};
    }
}
TOVAN_INLINE Group blend_rows(const Group& t, const Group& b, F4 fy) {
    auto mix = [fy](F4 x, F4 y) { return _mm_add_ps(x, _mm_mul_ps(fy, _mm_sub_ps(y, x))); };
    return {{mix(t.v[0], b.v[0]), mix(t.v[1], b.v[1]), mix(t.v[2], b.v[2]), mix(t.v[3], b.v[3])}};
}
#endif

// a group's values into its place, and back
#if defined(TOVAN_TIER_AVX10)
TOVAN_INLINE void store_group(const SpanDest<false>& d, size_t g, const Group& q) {
    _mm256_storeu_ps(d.group(g), q.a);
    _mm256_storeu_ps(d.group(g) + 8, q.b);
}
TOVAN_INLINE Group load_group(const SpanDest<false>& d, size_t g) {
    return {_mm256_loadu_ps(d.group(g)), _mm256_loadu_ps(d.group(g) + 8)};
}
TOVAN_INLINE void store_group(const SpanDest<true>& d, size_t g, const Group& q) {
    _mm_store_ps(d.group(0, g), _mm256_castps256_ps128(q.a));
    _mm_store_ps(d.group(1, g), _mm256_extractf128_ps(q.a, 1));
    _mm_store_ps(d.group(2, g), _mm256_castps256_ps128(q.b));
    _mm_store_ps(d.group(3, g), _mm256_extractf128_ps(q.b, 1));
}
TOVAN_INLINE Group load_group(const SpanDest<true>& d, size_t g) {
    auto pair = [&](int c) TOVAN_INLINE_LAMBDA {
        return quad::join(_mm_load_ps(d.group(c, g)), _mm_load_ps(d.group(c + 1, g)));
    };
    return {pair(0), pair(2)};
}
#else
template <bool T>
TOVAN_INLINE void store_group(const SpanDest<T>& d, size_t g, const Group& q) { d.store(g, q); }
TOVAN_INLINE Group load_group(const SpanDest<false>& d, size_t g) {
    const float* p = d.group(g);
    return {{_mm_load_ps(p), _mm_load_ps(p + 4), _mm_load_ps(p + 8), _mm_load_ps(p + 12)}};
}
TOVAN_INLINE Group load_group(const SpanDest<true>& d, size_t g) {
    return {{_mm_load_ps(d.group(0, g)), _mm_load_ps(d.group(1, g)), _mm_load_ps(d.group(2, g)), _mm_load_ps(d.group(3, g))}};
}
#endif

// ---- the range of the integer-step arithmetic ---------------------------------------
// Columns, rows, their advances and the run tests are 32-bit values on the
// integer-step paths.  They are exact for a span when, on each axis with first
// tap i0 at line index 0 and step d, |i0| + |d| (|start| + 4G + lane_slack) +
// tap_slack < 2^31.  d = 0 always passes; G > 2^29 with d != 0 fails at once,
// so that the product cannot overflow.

TOVAN_INLINE bool fits_integer_steps(int32_t i0, int32_t d, int32_t start, uint64_t G, unsigned lane_slack,
                                     unsigned tap_slack) {
    if (d == 0) return true;
    if (G > (uint64_t(1) << 29)) return false;
    auto mag = [](int32_t v) TOVAN_INLINE_LAMBDA { return uint64_t(v < 0 ? -int64_t(v) : int64_t(v)); };
    const uint64_t reach = mag(i0) + mag(d) * (mag(start) + 4 * G + lane_slack) + tap_slack;
    return reach < (uint64_t(1) << 31);
}

// ---- run bounds of a one-row span -------------------------------------------------------
// Element e of the span has its first tap at column c(e) = col0 + dx e and its
// second at c(e) + ex (ex = 1 when the x weight is not 0).  From the near edge
// to the far one (dx < 0: from the right): groups beyond the near edge (every
// tap of every element outside), at most one group straddling it, the
// interior (every tap inside), at most one group straddling the far edge,
// then groups beyond it.  Every group is of exactly one kind.

// The first group g in [from, G] for which `holds` fails (G when none does);
// `holds` is monotone along the span: true up to some group, false after it.
template <class Holds>
TOVAN_INLINE uint64_t first_failing_group(uint64_t from, uint64_t G, Holds holds) {
    if (from >= G || !holds(from)) return from;
    uint64_t lo = from, hi = G;  // holds(lo); G counts as failing
    while (hi - lo > 1) {
        const uint64_t mid = lo + (hi - lo) / 2;
        if (holds(mid)) lo = mid;
        else hi = mid;
    }
    return hi;
}

struct RowRuns {
    uint64_t lead_end;      // groups [0, lead_end) lie beyond the near edge
    bool lead_straddle;     // group lead_end straddles it
    uint64_t in_begin, in_end;  // the interior
    bool extra;             // group in_end joins the interior (see below)
    bool trail_straddle;    // the group after the interior straddles the far edge
    uint64_t trail_begin;   // groups [trail_begin, G) lie beyond the far edge
};

// The unit-step window of the transposed layout reads ahead one texel: when
// that texel lies just beyond the far edge, one more group joins the interior,
// its outside tap taken from the edge column (or as 0.0 by clamp to border).
// dx = 1: after at least one interior group, the group whose last element has
// its second tap at `width`; dx = -1: after an even number of interior groups,
// at least two, the group whose last element has its first tap at -1.
TOVAN_INLINE RowRuns row_runs(int32_t col0_, int32_t dx_, int32_t ex_, int32_t width_, uint64_t G, bool window_extra) {
    const int64_t col0 = col0_, dx = dx_, ex = ex_, width = width_;
    const int64_t stride = 4 * dx;  // != 0
    auto c = [&](uint64_t g) TOVAN_INLINE_LAMBDA { return col0 + stride * int64_t(g); };
    auto first_failing = [&](uint64_t from, auto holds) TOVAN_INLINE_LAMBDA { return first_failing_group(from, G, holds); };
    RowRuns r{};
    uint64_t g = 0;
    if (dx > 0) {
        r.lead_end = first_failing(0, [&](uint64_t h) TOVAN_INLINE_LAMBDA { return c(h) + 3 * dx + ex < 0; });
        g = r.lead_end;
        r.lead_straddle = g < G && width > 0 && c(g) < 0;
        g += r.lead_straddle;
        r.in_begin = g;
        r.in_end = first_failing(g, [&](uint64_t h) TOVAN_INLINE_LAMBDA { return c(h) + 3 * dx + ex < width; });
        r.extra = window_extra && dx == 1 && ex == 1 && r.in_end > r.in_begin && r.in_end < G &&
                  c(r.in_end) + 4 == width;
        g = r.in_end + r.extra;
        r.trail_straddle = g < G && width > 0 && c(g) < width;
    } else {
        r.lead_end = first_failing(0, [&](uint64_t h) TOVAN_INLINE_LAMBDA { return c(h) + 3 * dx >= width; });
        g = r.lead_end;
        r.lead_straddle = g < G && width > 0 && c(g) + ex >= width;
        g += r.lead_straddle;
        r.in_begin = g;
        r.in_end = first_failing(g, [&](uint64_t h) TOVAN_INLINE_LAMBDA { return c(h) + 3 * dx >= 0; });
        const uint64_t n = r.in_end - r.in_begin;
        r.extra = window_extra && dx == -1 && ex == 1 && n >= 2 && n % 2 == 0 && r.in_end < G && c(r.in_end) == 2;
        g = r.in_end + r.extra;
        r.trail_straddle = g < G && width > 0 && c(g) + ex >= 0;
    }
    r.trail_begin = g + r.trail_straddle;
    return r;
}

// ---- run bounds of a diagonal span ----------------------------------------------------------
// Element k has first taps (col0 + dx k, row0 + dy k) and second taps ex and
// ey further.  The line comes into the image from one side on each axis and
// leaves through the other: a group whose first element has no tap before the
// near sides (approach test) and whose last element has none beyond the far
// sides (far test) lies inside with every tap.  Leading groups [0, lead_end)
// fail the approach test; the interior [lead_end, in_end) passes the far
// test; every later group trails.
struct DiagonalRuns {
    uint64_t lead_end, in_end;
};

TOVAN_INLINE DiagonalRuns diagonal_runs(int32_t col0, int32_t row0, int32_t dx, int32_t dy, int32_t ex, int32_t ey,
                                        int32_t width, int32_t height, uint64_t G) {
    auto x0 = [&](uint64_t k) TOVAN_INLINE_LAMBDA { return int64_t(col0) + int64_t(dx) * int64_t(k); };
    auto y0 = [&](uint64_t k) TOVAN_INLINE_LAMBDA { return int64_t(row0) + int64_t(dy) * int64_t(k); };
    auto approach = [&](uint64_t g) TOVAN_INLINE_LAMBDA {
        const int64_t x = x0(4 * g), y = y0(4 * g);
        return (dx < 0 ? x + ex < width : x >= 0) && (dy < 0 ? y + ey < height : y >= 0);
    };
    auto far = [&](uint64_t g) TOVAN_INLINE_LAMBDA {
        const int64_t x = x0(4 * g + 3), y = y0(4 * g + 3);
        return (dx < 0 ? x >= 0 : x + ex < width) && (dy < 0 ? y >= 0 : y + ey < height);
    };
    DiagonalRuns r;
    r.lead_end = first_failing_group(0, G, [&](uint64_t g) TOVAN_INLINE_LAMBDA { return !approach(g); });
    r.in_end = first_failing_group(r.lead_end, G, far);
    return r;
}

// ---- interior loops ----------------------------------------------------------------------

// Top, Bottom: the two passes; Both: one pass over both rows (both inside)
enum class Pass { Top, Bottom, Both };
// the outside tap of the transposed window's extra group
enum class OutsideTap { Edge, Zero };

// The x blend of four lanes whose two taps are adjacent texels, lane k's
// pair in q_k (first tap in the low half).  Plain: each half's words become
// one sample's floats; transposed: the first and second taps of two lanes
// are paired up for the channel split.
template <bool T>
TOVAN_INLINE Samples adjacent_lerp4(I4 q0, I4 q1, I4 q2, I4 q3, const quad::Weights& wx, I4 high) {
    if constexpr (T) {
        const Samples first = quad::word_floats<T>(Pairs{_mm_unpacklo_epi64(q0, q1), _mm_unpacklo_epi64(q2, q3)}, high);
        const Samples second = quad::word_floats<T>(Pairs{_mm_unpackhi_epi64(q0, q1), _mm_unpackhi_epi64(q2, q3)}, high);
        return quad::row_lerp(first, second, wx);
    } else {
        const I4 top = _mm_set1_epi16(int16_t(quad::kWordFloat >> 16));
        auto lo = [top](I4 q) TOVAN_INLINE_LAMBDA { return _mm_unpacklo_epi16(q, top); };
        auto hi = [top](I4 q) TOVAN_INLINE_LAMBDA { return _mm_unpackhi_epi16(q, top); };
#if defined(TOVAN_TIER_AVX10)
        const Samples first{quad::join(lo(q0), lo(q1)), quad::join(lo(q2), lo(q3))};
        const Samples second{quad::join(hi(q0), hi(q1)), quad::join(hi(q2), hi(q3))};
#else
        const Samples first{{as_float(lo(q0)), as_float(lo(q1)), as_float(lo(q2)), as_float(lo(q3))}};
        const Samples second{{as_float(hi(q0)), as_float(hi(q1)), as_float(hi(q2)), as_float(hi(q3))}};
#endif
        return quad::row_lerp(first, second, wx);
    }
}

// How a group's texels are fetched: |dx| = 1 without an x blend (32
// contiguous bytes; with one, the unit-step window below), |dx| = 2 with an x
// blend (64 contiguous bytes, 16 bytes an element), or any other step (one
// load per element: 8 bytes, or 16 holding both taps).  The diagonal takes
// the last.
enum class Fetch { Unit, Two, Any };

// The first texel of the run a unit or stride-two group loads: element 0's
// first tap, or for dx < 0 element 3's.
template <Fetch K, bool Neg>
TOVAN_INLINE const char* run_start(const char* p) {
    if constexpr (!Neg || K == Fetch::Any) return p;
    else return p - (K == Fetch::Unit ? 3 : 6) * kPixelBytes;
}

// The x blend on one row of the group whose element 0 has its first tap at p;
// element j's first tap lies at p + j s (s = 8 dx, or the diagonal's element
// stride).  Neg: dx < 0 (Unit and Two only), the samples then in reverse
// element order until in_order puts them in order.
template <bool T, Fetch K, bool Neg, bool Blend>
TOVAN_INLINE Samples row_samples(const char* p, intptr_t s, F4 fx, I4 high) {
    const char* run = run_start<K, Neg>(p);
    if constexpr (K == Fetch::Unit) {
        static_assert(!Blend, "the unit step with an x blend runs in the window");
        return quad::contiguous_row4<T>(run, high);
    } else if constexpr (K == Fetch::Two) {
        static_assert(Blend, "step two without an x blend fetches as any other step");
        return quad::stride_two_row<T>(run, fx, high);
    } else if constexpr (Blend) {
        return adjacent_lerp4<T>(load16(p), load16(p + s), load16(p + 2 * s), load16(p + 3 * s), quad::weights<T>(fx),
                                 high);
    } else {
        const Pairs q{quad::load_pair(p, p + s), quad::load_pair(p + 2 * s, p + 3 * s)};
        return quad::biased<T>(q, high);
    }
}

// the samples of row_samples as the group's values, in element order
template <bool T, Fetch K, bool Neg>
TOVAN_INLINE Group in_order(const Group& q) {
    if constexpr (Neg && K != Fetch::Any) return reversed<T>(q);
    else return q;
}

template <bool T, Fetch K, bool Neg, bool Blend>
TOVAN_INLINE Group row_group(const char* p, intptr_t s, F4 fx, I4 high) {
    return in_order<T, K, Neg>(group_of<T>(row_samples<T, K, Neg, Blend>(p, s, fx, high)));
}

// The same group blended along y with the row `pitch` bytes further: both
// rows' x blends, then top + fy (bottom - top), the samples arranged as the
// group only after the blend.
template <bool T, Fetch K, bool Neg, bool Blend>
TOVAN_INLINE Group rows_group(const char* p, intptr_t s, intptr_t pitch, F4 fx, F4 fy, I4 high) {
    const Samples top = row_samples<T, K, Neg, Blend>(p, s, fx, high);
    const Samples bottom = row_samples<T, K, Neg, Blend>(p + pitch, s, fx, high);
    return in_order<T, K, Neg>(group_of<T>(quad::lerp(top, bottom, quad::weights<T>(fy))));
}

// The transposed window's extra group (unit step with an x blend): p is
// element 0's first tap.  dx = 1: first taps c..c+3 with c + 3 the last
// column, whose second tap lies beyond it; dx = -1: first taps 2, 1, 0, -1,
// element 3's first tap beyond column 0.
template <bool T>
TOVAN_INLINE Group window_extra_group(const char* p, bool ascending, OutsideTap outside, F4 fx, I4 high) {
    Pairs first, second;
    if (ascending) {
        const char* last = p + 3 * kPixelBytes;
        const I4 beyond = outside == OutsideTap::Edge ? load_pixel(last) : border_pixel();
        first = {load16(p), load16(p + 2 * kPixelBytes)};
        second = {load16(p + kPixelBytes), _mm_unpacklo_epi64(load_pixel(last), beyond)};
    } else {
        const char* col0 = p - 2 * kPixelBytes;
        const I4 beyond = outside == OutsideTap::Edge ? load_pixel(col0) : border_pixel();
        first = {quad::load_pair(p, p - kPixelBytes), _mm_unpacklo_epi64(load_pixel(col0), beyond)};
        second = {quad::load_pair(p + kPixelBytes, p), quad::load_pair(p - kPixelBytes, col0)};
    }
    return group_of<T>(quad::row_lerp(quad::word_floats<T>(first, high), quad::word_floats<T>(second, high),
                                      quad::weights<T>(fx)));
}

// a group's value into its place: pass 1 (and the pass over both rows,
// given the blended value) stores it; pass 2 reads T back and stores
// T + fy (B - T)
template <bool T, Pass P>
TOVAN_INLINE void put(const SpanDest<T>& d, size_t g, const Group& q, F4 fy) {
    if constexpr (P != Pass::Bottom) store_group(d, g, q);
    else store_group(d, g, blend_rows(load_group(d, g), q, fy));
}

// A destination as the out-of-line loops below take it: the transposed
// layout's by reference, its four pointers then loaded one by one.  By value
// the caller copies them as two 16-byte words just stored as four 8-byte
// ones, loads that wait for the stores to complete instead of taking their
// data (some 5 ns a call).
template <bool T> using DestArg = std::conditional_t<T, const SpanDest<T>&, SpanDest<T>>;

// One pass over n groups from g, element 0 of group g at p, groups 4 s apart;
// Pass::Both blends each with the row `pitch` bytes further.
template <bool T, Fetch K, bool Neg, bool Blend, Pass P>
__attribute__((noinline)) void row_loop(DestArg<T> dst, size_t g, size_t n, const char* p, intptr_t s, F4 fx,
                                        F4 fy, I4 high, intptr_t pitch) {
    const SpanDest<T> d = dst;
    const intptr_t group = 4 * s;
    if constexpr (P == Pass::Both) {
        for (; n; --n, ++g, p += group) store_group(d, g, rows_group<T, K, Neg, Blend>(p, s, pitch, fx, fy, high));
    } else {
        for (; n; --n, ++g, p += group) put<T, P>(d, g, row_group<T, K, Neg, Blend>(p, s, fx, high), fy);
    }
}

// ---- the unit-step window ----------------------------------------------------------------
// dx = +-1 with an x blend: a group's taps are five consecutive texels, its
// four first taps and one more, which the next group along the row loads as
// its first (dx = 1) or the group before loaded as its first (dx = -1).  The
// window loads and decodes every texel once, as a sample: its words between
// the high halves of 2^9, R, G, B, A in one vector (the plain layout's form).
// The x and y blends run on these samples, lane for lane the operations of
// the four-wide read's blends; the transposed layout turns each group's four
// samples into its planes once, after the blends.

using quad::high_texel;
using quad::low_texel;

#if defined(TOVAN_TIER_AVX10)
// A group's values as the window forms them: elements 0|2 and 1|3.
struct WindowValues {
    F8 a, b;
};
TOVAN_INLINE F8 spread(F4 w) { return quad::join(w, w); }
// first taps f0 | f1, second s0 | s1: decoded first + w (second - first)
TOVAN_INLINE F8 window_lerp(F4 f0, F4 f1, F4 s0, F4 s1, F8 w, F8 bias) {
    const F8 f = quad::join(f0, f1), s = quad::join(s0, s1);
    return _mm256_add_ps(_mm256_sub_ps(f, bias), _mm256_mul_ps(w, _mm256_sub_ps(s, f)));
}
// the x blends of elements 0..3 whose first and second taps are f_k and s_k
TOVAN_INLINE WindowValues window_blend(F4 f0, F4 f1, F4 f2, F4 f3, F4 s0, F4 s1, F4 s2, F4 s3, F4 fx) {
    const F8 w = spread(fx), bias = _mm256_set1_ps(quad::kWordFloatBias);
    return {window_lerp(f0, f2, s0, s2, w, bias), window_lerp(f1, f3, s1, s3, w, bias)};
}
// both rows: element k's x blends on the top row (taps fk, sk) and on the
// bottom one (gk, tk), then top + fy (bottom - top)
TOVAN_INLINE WindowValues window_both(F4 f0, F4 f1, F4 f2, F4 f3, F4 s0, F4 s1, F4 s2, F4 s3, F4 g0, F4 g1, F4 g2,
                                      F4 g3, F4 t0, F4 t1, F4 t2, F4 t3, F4 fx, F4 fy) {
    const WindowValues t = window_blend(f0, f1, f2, f3, s0, s1, s2, s3, fx);
    const WindowValues b = window_blend(g0, g1, g2, g3, t0, t1, t2, t3, fx);
    const F8 w = spread(fy);
    auto mix = [&](F8 x, F8 y) TOVAN_INLINE_LAMBDA { return _mm256_add_ps(x, _mm256_mul_ps(w, _mm256_sub_ps(y, x))); };
    return {mix(t.a, b.a), mix(t.b, b.b)};
}
// The halves of v at lo and hi; the second pass first blends what they hold.
template <Pass P>
TOVAN_INLINE void put_halves(float* lo, float* hi, F8 v, F8 wy) {
    if constexpr (P == Pass::Bottom) {
        const F8 t = quad::join(_mm_load_ps(lo), _mm_load_ps(hi));
        v = _mm256_add_ps(t, _mm256_mul_ps(wy, _mm256_sub_ps(v, t)));
    }
    _mm_store_ps(lo, _mm256_castps256_ps128(v));
    _mm_store_ps(hi, _mm256_extractf128_ps(v, 1));
}
template <bool T, Pass P>
TOVAN_INLINE void put_window(const SpanDest<T>& d, size_t g, const WindowValues& v, F4 fy) {
    const F8 wy = spread(fy);
    if constexpr (T) {
        // (e0 e1 of R, G | e2 e3 of R, G) and of B, A; then the pairs of
        // each plane side by side: R | B and G | A
        const F8 t0 = _mm256_unpacklo_ps(v.a, v.b), t1 = _mm256_unpackhi_ps(v.a, v.b);
        const F8 u = _mm256_permute2f128_ps(t0, t1, 0x20), w = _mm256_permute2f128_ps(t0, t1, 0x31);
        put_halves<P>(d.group(0, g), d.group(2, g), _mm256_shuffle_ps(u, w, _MM_SHUFFLE(1, 0, 1, 0)), wy);
        put_halves<P>(d.group(1, g), d.group(3, g), _mm256_shuffle_ps(u, w, _MM_SHUFFLE(3, 2, 3, 2)), wy);
    } else {
        float* q = d.group(g);
        put_halves<P>(q, q + 8, v.a, wy);
        put_halves<P>(q + 4, q + 12, v.b, wy);
    }
}

// Two groups at once: e[k] holds element k of group g | of group g + 1, so
// that a join forms the taps of two groups and the planes come from one
// in-lane transposition.
struct PairValues {
    F8 e0, e1, e2, e3;
};
// element k's first taps in fk and second ones in sk
TOVAN_INLINE PairValues pair_blend(F8 f0, F8 f1, F8 f2, F8 f3, F8 s0, F8 s1, F8 s2, F8 s3, F4 fx) {
    const F8 w = spread(fx), bias = _mm256_set1_ps(quad::kWordFloatBias);
    auto lerp = [&](F8 f, F8 s) TOVAN_INLINE_LAMBDA {
        return _mm256_add_ps(_mm256_sub_ps(f, bias), _mm256_mul_ps(w, _mm256_sub_ps(s, f)));
    };
    return {lerp(f0, s0), lerp(f1, s1), lerp(f2, s2), lerp(f3, s3)};
}
TOVAN_INLINE PairValues pair_rows(const PairValues& t, const PairValues& b, F4 fy) {
    const F8 w = spread(fy);
    auto mix = [&](F8 x, F8 y) TOVAN_INLINE_LAMBDA { return _mm256_add_ps(x, _mm256_mul_ps(w, _mm256_sub_ps(y, x))); };
    return {mix(t.e0, b.e0), mix(t.e1, b.e1), mix(t.e2, b.e2), mix(t.e3, b.e3)};
}
template <bool T, Pass P>
TOVAN_INLINE void put_pair(const SpanDest<T>& d, size_t g, const PairValues& v, F4 fy) {
    const F8 wy = spread(fy);
    if constexpr (T) {
        const F8 rg01 = _mm256_unpacklo_ps(v.e0, v.e1), rg23 = _mm256_unpacklo_ps(v.e2, v.e3);
        const F8 ba01 = _mm256_unpackhi_ps(v.e0, v.e1), ba23 = _mm256_unpackhi_ps(v.e2, v.e3);
        // groups g and g + 1 lie side by side in each plane
        auto plane = [&](int c, F8 x) TOVAN_INLINE_LAMBDA {
            float* at = d.group(c, g);
            if constexpr (P == Pass::Bottom) {
                const F8 top = _mm256_loadu_ps(at);
                x = _mm256_add_ps(top, _mm256_mul_ps(wy, _mm256_sub_ps(x, top)));
            }
            _mm256_storeu_ps(at, x);
        };
        plane(0, _mm256_shuffle_ps(rg01, rg23, _MM_SHUFFLE(1, 0, 1, 0)));
        plane(1, _mm256_shuffle_ps(rg01, rg23, _MM_SHUFFLE(3, 2, 3, 2)));
        plane(2, _mm256_shuffle_ps(ba01, ba23, _MM_SHUFFLE(1, 0, 1, 0)));
        plane(3, _mm256_shuffle_ps(ba01, ba23, _MM_SHUFFLE(3, 2, 3, 2)));
    } else {
        float* lo = d.group(g);
        float* hi = d.group(g + 1);
        put_halves<P>(lo, hi, v.e0, wy);
        put_halves<P>(lo + 4, hi + 4, v.e1, wy);
        put_halves<P>(lo + 8, hi + 8, v.e2, wy);
        put_halves<P>(lo + 12, hi + 12, v.e3, wy);
    }
}
#else
// A group's values as the window forms them: the samples of elements 0..3.
using WindowValues = QuadSample;
TOVAN_INLINE WindowValues window_blend(F4 f0, F4 f1, F4 f2, F4 f3, F4 s0, F4 s1, F4 s2, F4 s3, F4 fx) {
    const F4 bias = splat(quad::kWordFloatBias);
    auto lerp = [&](F4 f, F4 s) TOVAN_INLINE_LAMBDA { return _mm_add_ps(_mm_sub_ps(f, bias), _mm_mul_ps(fx, _mm_sub_ps(s, f))); };
    return {{lerp(f0, s0), lerp(f1, s1), lerp(f2, s2), lerp(f3, s3)}};
}
// Both rows, sample by sample (few values live at a time): the x blends of
// element k on the top row (taps fk, sk) and the bottom one (gk, tk), then
// top + fy (bottom - top).
TOVAN_INLINE WindowValues window_both(F4 f0, F4 f1, F4 f2, F4 f3, F4 s0, F4 s1, F4 s2, F4 s3, F4 g0, F4 g1, F4 g2,
                                      F4 g3, F4 t0, F4 t1, F4 t2, F4 t3, F4 fx, F4 fy) {
    const F4 bias = splat(quad::kWordFloatBias);
    auto lerp = [&](F4 a, F4 b) TOVAN_INLINE_LAMBDA { return _mm_add_ps(_mm_sub_ps(a, bias), _mm_mul_ps(fx, _mm_sub_ps(b, a))); };
    auto sample = [&](F4 f, F4 s, F4 g, F4 t) TOVAN_INLINE_LAMBDA {
        const F4 top = lerp(f, s);
        return _mm_add_ps(top, _mm_mul_ps(fy, _mm_sub_ps(lerp(g, t), top)));
    };
    return {{sample(f0, s0, g0, t0), sample(f1, s1, g1, t1), sample(f2, s2, g2, t2), sample(f3, s3, g3, t3)}};
}
template <bool T, Pass P>
TOVAN_INLINE void put_window(const SpanDest<T>& d, size_t g, const WindowValues& v, F4 fy) {
    if constexpr (T) {
        const quad::Unit u[4] = {v.v[0], v.v[1], v.v[2], v.v[3]};
        put<T, P>(d, g, quad::unit_result<true>(u), fy);
    } else {
        put<T, P>(d, g, v, fy);
    }
}
#endif

// One pass of n >= 1 groups of the unit-step blend from group g, element 0's
// first tap at p (column c).  dx = 1: group g's taps are texels c..c+4: the
// pair c, c+1 carried over decoded, the pair c+2, c+3 and then the next
// group's first pair c+4, c+5 (the single texel c+4 for the last group).
// dx = -1: its taps are texels c-3..c+1: the pairs c-3, c-2 and c-1, c, and
// c+1 carried over from the group before (for the first group, the single
// texel c+1).  Pass::Both runs one window along each row, the second `pitch`
// bytes further, and stores the blend of the two rows' values.
template <bool T, bool Neg, Pass P>
__attribute__((noinline)) void window_loop(DestArg<T> dst, size_t g, size_t n, const char* p, F4 fx, F4 fy,
                                           intptr_t pitch) {
    const SpanDest<T> d = dst;
    constexpr bool both = P == Pass::Both;
    constexpr intptr_t px = kPixelBytes;
    if constexpr (!Neg) {
        // texels c and c+1 of the top row (u) and the bottom one (v)
        I4 pair = load16(p), pair2 = both ? load16(p + pitch) : pair;
        F4 u0 = low_texel(pair), u1 = high_texel(pair), v0 = low_texel(pair2), v1 = high_texel(pair2);
        auto group = [&](I4 ahead, I4 ahead2) TOVAN_INLINE_LAMBDA {
            const I4 q = load16(p + 2 * px);
            const F4 u2 = low_texel(q), u3 = high_texel(q), u4 = low_texel(ahead);
            WindowValues val;
            if constexpr (both) {
                const I4 q2 = load16(p + pitch + 2 * px);
                const F4 v2 = low_texel(q2), v3 = high_texel(q2), v4 = low_texel(ahead2);
                val = window_both(u0, u1, u2, u3, u1, u2, u3, u4, v0, v1, v2, v3, v1, v2, v3, v4, fx, fy);
                v0 = v4;
            } else {
                val = window_blend(u0, u1, u2, u3, u1, u2, u3, u4, fx);
            }
            put_window<T, P>(d, g, val, fy);
            u0 = u4;
        };
#if defined(TOVAN_TIER_AVX10)
        // two groups while more follow: texels c..c+8 of each row, the pair
        // c+8, c+9 carried over
        auto pair_row = [&](const char* r, F4& t0, F4& t1) TOVAN_INLINE_LAMBDA {
            const I4 q1 = load16(r + 2 * px), q2 = load16(r + 4 * px), q3 = load16(r + 6 * px), q4 = load16(r + 8 * px);
            const F4 t2 = low_texel(q1), t3 = high_texel(q1), t4 = low_texel(q2), t5 = high_texel(q2);
            const F4 t6 = low_texel(q3), t7 = high_texel(q3), t8 = low_texel(q4);
            const F8 v0 = quad::join(t0, t4), v1 = quad::join(t1, t5), v2 = quad::join(t2, t6), v3 = quad::join(t3, t7);
            const F8 v4 = quad::join(t4, t8);
            t0 = t8, t1 = high_texel(q4);
            return pair_blend(v0, v1, v2, v3, v1, v2, v3, v4, fx);
        };
        for (; n > 2; n -= 2, g += 2, p += 8 * px) {
            PairValues val = pair_row(p, u0, u1);
            if constexpr (both) val = pair_rows(val, pair_row(p + pitch, v0, v1), fy);
            put_pair<T, P>(d, g, val, fy);
        }
#endif
        for (; n > 1; --n, ++g, p += 4 * px) {
            const I4 ahead = load16(p + 4 * px), ahead2 = both ? load16(p + pitch + 4 * px) : ahead;
            group(ahead, ahead2);
            u1 = high_texel(ahead);
            if constexpr (both) v1 = high_texel(ahead2);
        }
        group(load_pixel(p + 4 * px), both ? load_pixel(p + pitch + 4 * px) : _mm_setzero_si128());
    } else {
        // texel c+1 of each row
        F4 u5 = low_texel(load_pixel(p + px)), v5 = both ? low_texel(load_pixel(p + pitch + px)) : u5;
#if defined(TOVAN_TIER_AVX10)
        // two groups: texels c-7..c of each row, c+1 carried over (then c-7)
        auto pair_row = [&](const char* r, F4& t9) TOVAN_INLINE_LAMBDA {
            const I4 q0 = load16(r - 7 * px), q1 = load16(r - 5 * px), q2 = load16(r - 3 * px), q3 = load16(r - px);
            // tj: texel c - 7 + j
            const F4 t0 = low_texel(q0), t1 = high_texel(q0), t2 = low_texel(q1), t3 = high_texel(q1);
            const F4 t4 = low_texel(q2), t5 = high_texel(q2), t6 = low_texel(q3), t7 = high_texel(q3);
            // uj: texels c+1-j | c-3-j; element k's taps u(k+1), uk
            const F8 u0 = quad::join(t9, t4), u1 = quad::join(t7, t3), u2 = quad::join(t6, t2), u3 = quad::join(t5, t1);
            const F8 u4 = quad::join(t4, t0);
            t9 = t0;
            return pair_blend(u1, u2, u3, u4, u0, u1, u2, u3, fx);
        };
        for (; n > 1; n -= 2, g += 2, p -= 8 * px) {
            PairValues val = pair_row(p, u5);
            if constexpr (both) val = pair_rows(val, pair_row(p + pitch, v5), fy);
            put_pair<T, P>(d, g, val, fy);
        }
#endif
        for (; n; --n, ++g, p -= 4 * px) {
            const I4 lo = load16(p - 3 * px), hi = load16(p - px);  // c-3, c-2 and c-1, c
            const F4 u0 = low_texel(lo), u1 = high_texel(lo), u2 = low_texel(hi), u3 = high_texel(hi);
            WindowValues val;
            if constexpr (both) {
                const I4 lo2 = load16(p + pitch - 3 * px), hi2 = load16(p + pitch - px);
                const F4 v0 = low_texel(lo2), v1 = high_texel(lo2), v2 = low_texel(hi2), v3 = high_texel(hi2);
                val = window_both(u3, u2, u1, u0, u5, u3, u2, u1, v3, v2, v1, v0, v5, v3, v2, v1, fx, fy);
                v5 = v0;
            } else {
                val = window_blend(u3, u2, u1, u0, u5, u3, u2, u1, fx);
            }
            put_window<T, P>(d, g, val, fy);
            u5 = u0;
        }
    }
}

// The interior of a one-row span: groups [g0, g0 + n), element 4 g0's first
// tap in column c0, then the extra group when `extra` is set.
struct RowInterior {
    size_t g0, n;
    int32_t c0, dx;
    bool blend;       // fx != 0: two taps per element
    bool extra;
    OutsideTap outside;
    F4 fx;
};

// One pass of the interior on the row at `row`; Pass::Both blends it with the
// row `pitch` bytes further.
template <bool T, Pass P>
TOVAN_INLINE void row_pass(const RowInterior& run, const char* row, const SpanDest<T>& d, F4 fy, I4 high,
                           intptr_t pitch = 0) {
    const char* p = row + int64_t(run.c0) * kPixelBytes;
    const intptr_t s = intptr_t(run.dx) * kPixelBytes;
    const size_t g = run.g0, n = run.n;
    const F4 fx = run.fx;
    if (run.blend) {
        switch (run.dx) {
        case 1:
            if (n) window_loop<T, false, P>(d, g, n, p, fx, fy, pitch);
            break;
        case -1:
            if (n) window_loop<T, true, P>(d, g, n, p, fx, fy, pitch);
            break;
        case 2: row_loop<T, Fetch::Two, false, true, P>(d, g, n, p, s, fx, fy, high, pitch); break;
        case -2: row_loop<T, Fetch::Two, true, true, P>(d, g, n, p, s, fx, fy, high, pitch); break;
        default: row_loop<T, Fetch::Any, false, true, P>(d, g, n, p, s, fx, fy, high, pitch); break;
        }
    } else {
        switch (run.dx) {
        case 1: row_loop<T, Fetch::Unit, false, false, P>(d, g, n, p, s, fx, fy, high, pitch); break;
        case -1: row_loop<T, Fetch::Unit, true, false, P>(d, g, n, p, s, fx, fy, high, pitch); break;
        default: row_loop<T, Fetch::Any, false, false, P>(d, g, n, p, s, fx, fy, high, pitch); break;
        }
    }
    if (run.extra) {
        const char* e = p + intptr_t(n) * 4 * s;
        const Group q = window_extra_group<T>(e, run.dx > 0, run.outside, fx, high);
        if constexpr (P == Pass::Both)
            store_group(d, g + n, blend_rows(q, window_extra_group<T>(e + pitch, run.dx > 0, run.outside, fx, high), fy));
        else put<T, P>(d, g + n, q, fy);
    }
}

// Pass 1 of a top row outside the image: T = 0.0.
template <bool T>
TOVAN_INLINE void zero_pass(size_t g0, size_t n, const SpanDest<T>& d) {
    d.zero(g0, g0 + n);
}

// Pass 2 of a bottom row outside the image: T + fy (0.0 - T).
template <bool T>
TOVAN_INLINE void fade_pass(size_t g0, size_t n, const SpanDest<T>& d, F4 fy) {
    Group z;
#if defined(TOVAN_TIER_AVX10)
    z = {_mm256_setzero_ps(), _mm256_setzero_ps()};
#else
    z = {{_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()}};
#endif
    for (size_t g = g0; g < g0 + n; ++g) put<T, Pass::Bottom>(d, g, z, fy);
}

// The two-pass blend of a one-row interior.  `top` and `bottom` address
// column 0 of the tap rows; `two_rows`: the elements blend along y.  nullptr
// stands for a row outside the image (its taps count 0.0).  Both rows inside:
// one pass over the two.
template <bool T>
TOVAN_INLINE void two_pass_blend(const RowInterior& run, const char* top, const char* bottom, bool two_rows, F4 fy,
                                 const SpanDest<T>& d, I4 high) {
    const size_t n = run.n + run.extra;
    if (n == 0) return;
    if (top && bottom && two_rows) return row_pass<T, Pass::Both>(run, top, d, fy, high, bottom - top);
    if (top) row_pass<T, Pass::Top>(run, top, d, fy, high);
    else zero_pass<T>(run.g0, n, d);
    if (!two_rows) return;
    if (bottom) row_pass<T, Pass::Bottom>(run, bottom, d, fy, high);
    else fade_pass<T>(run.g0, n, d, fy);
}

// ---- the row blend interior ----------------------------------------------------------------

// the texels at columns `col` (inside) of the row at `row`
TOVAN_INLINE quad::Texels4 row_texels(const char* row, I4 col) {
    return {{row + column_offset(lane<0>(col)), row + column_offset(lane<1>(col)), row + column_offset(lane<2>(col)),
             row + column_offset(lane<3>(col))}};
}

// A fractional x step on fixed rows: the interior from group g, x = ox + dx f
// holding the group's coordinates with every lane inside (0.5 <= x and
// x - 0.5 <= the last column).  `top` addresses column 0 of the top row, the
// bottom row (TwoRows) lies row_pitch further, fy spread in every lane.
// Groups go on while every lane stays on the near side of the far edge
// (Leftward: 0.5 <= x; else x - 0.5 <= the last column; false for NaN).
// Returns the first group not written; f and x then hold its index and
// coordinates.  A group whose every lane blends two columns (c, c + 1) reads
// each lane's two taps with one 16-byte load; one with a lane on a column
// (w = 0) reads that lane's texel alone.
//
// The groups that stay are counted before they run, so that the loop tests
// nothing but its count and takes four groups a step, their coordinates
// formed ahead of their loads: measured 10-15 % faster than one tested group
// a step on every tier (two groups a step gave most of it; four gained up to
// a further 9 % on AVX10 transposed and about nothing elsewhere).  While the float
// indices stay within +-2^24 the loop's sums f + 4 are exact: group k ahead
// has the indices f + 4k and the coordinates ox + dx float(f + 4k), and the
// test is monotone along the span (x moves one way), so a binary search
// finds the first group that fails it.  Beyond that range the groups are
// tested one at a time.
template <bool T, bool TwoRows, bool Leftward>
__attribute__((noinline)) size_t row_blend_interior(const ImageRecord* r, size_t G, const char* top, F4 ox, F4 dx,
                                                    F4 fy, DestArg<T> dst, size_t g, F4& f_io, F4& x_io) {
    const SpanDest<T> d = dst;
    F4 f = f_io, x = x_io;
    const I4 high = T ? quad::high_word_mask(r) : _mm_setzero_si128();
    const intptr_t pitch = intptr_t(r->row_pitch);
    const F4 last = to_float(quad::broadcast<0>(max_index(r)));
    constexpr bool P = false;
    const quad::Weights wy = quad::weights<P>(fy);
    const F4 four = constant_a(r, TOVAN_CA_FOUR);
    // the far side only: the lanes never move back towards the near one
    auto stays = [&](F4 v) TOVAN_INLINE_LAMBDA {
        return lane_mask(Leftward ? _mm_cmple_ps(splat(0.5f), v) : _mm_cmple_ps(_mm_add_ps(v, splat(-0.5f)), last)) == 0xF;
    };
    // the groups from g that stay, at least 1 (group g does)
    auto staying_groups = [&]() TOVAN_INLINE_LAMBDA -> size_t {
        const size_t left = G - g;
        if (left > (size_t(1) << 22)) return 1;
        const F4 lim = to_float(splat_i(int32_t((uint32_t(1) << 24) - 4 * uint32_t(left - 1))));
        const F4 exact = _mm_and_ps(_mm_cmple_ps(splat(-16777216.0f), f), _mm_cmple_ps(f, lim));
        if (lane_mask(exact) != 0xF) return 1;
        const I4 i = trunc_i(f);
        return size_t(first_failing_group(0, left, [&](uint64_t k) TOVAN_INLINE_LAMBDA {
            return stays(_mm_add_ps(ox, _mm_mul_ps(dx, to_float(_mm_add_epi32(i, splat_i(int32_t(4 * k)))))));
        }));
    };
    while (g < G && stays(x)) {
        const size_t end = g + staying_groups();
        // group h at coordinates xh
        auto group = [&](size_t h, F4 xh) TOVAN_INLINE_LAMBDA {
            // u >= 0: the floor is the truncation
            const F4 u = _mm_add_ps(xh, splat(-0.5f));
            const I4 c0 = trunc_i(u);
            const F4 w = _mm_sub_ps(u, floor_nonnegative(u, c0));
            const int on_column = lane_mask_i(_mm_cmpeq_epi32(as_int(w), _mm_setzero_si128()));
            const quad::Weights wx = quad::weights<P>(w);
            const quad::Texels4 t = row_texels(top, c0);
            Samples upper, lower;
            if (!on_column) {
                auto row = [&](intptr_t o) TOVAN_INLINE_LAMBDA {
                    return adjacent_lerp4<P>(load16(t.p[0] + o), load16(t.p[1] + o), load16(t.p[2] + o),
                                             load16(t.p[3] + o), wx, high);
                };
                upper = row(0);
                if constexpr (TwoRows) lower = row(pitch);
            } else {
                // the second tap is the first where the lane lies on a column
                const char* n[4];
                for (int k = 0; k < 4; ++k) n[k] = t.p[k] + ((on_column >> k) & 1 ? 0 : kPixelBytes);
                auto row = [&](intptr_t o) TOVAN_INLINE_LAMBDA {
                    const Pairs a{quad::load_pair(t.p[0] + o, t.p[1] + o), quad::load_pair(t.p[2] + o, t.p[3] + o)};
                    const Pairs b{quad::load_pair(n[0] + o, n[1] + o), quad::load_pair(n[2] + o, n[3] + o)};
                    return quad::row_lerp(quad::word_floats<P>(a, high), quad::word_floats<P>(b, high), wx);
                };
                upper = row(0);
                if constexpr (TwoRows) lower = row(pitch);
            }
            Samples out = upper;
            if constexpr (TwoRows) out = quad::lerp(upper, lower, wy);
            if constexpr (T) {
#if defined(TOVAN_TIER_AVX10)
                // samples 0|1 and 2|3 to planes: R G in the low halves of a, b; B A of c, e
                const F8 lo = out.lo, hi = out.hi;
                const F8 a = _mm256_unpacklo_ps(lo, hi), c = _mm256_unpackhi_ps(lo, hi);  // r0 r2 g0 g2 | r1 r3 g1 g3
                const F8 as = _mm256_permute2f128_ps(a, a, 1), cs = _mm256_permute2f128_ps(c, c, 1);
                d.store(h, _mm256_castps256_ps128(_mm256_unpacklo_ps(a, as)), _mm256_castps256_ps128(_mm256_unpackhi_ps(a, as)),
                        _mm256_castps256_ps128(_mm256_unpacklo_ps(c, cs)), _mm256_castps256_ps128(_mm256_unpackhi_ps(c, cs)));
#else
                F4 v0 = out.v[0], v1 = out.v[1], v2 = out.v[2], v3 = out.v[3];
                _MM_TRANSPOSE4_PS(v0, v1, v2, v3);
                d.store(h, v0, v1, v2, v3);
#endif
            } else {
                store_group(d, h, group_of<T>(out));
            }
        };
        // four groups a step, their coordinates ahead of their blends
        for (; end - g >= 4; g += 4) {
            const F4 f1 = _mm_add_ps(f, four), f2 = _mm_add_ps(f1, four);
            const F4 f3 = _mm_add_ps(f2, four), f4 = _mm_add_ps(f3, four);
            const F4 x1 = _mm_add_ps(ox, _mm_mul_ps(dx, f1)), x2 = _mm_add_ps(ox, _mm_mul_ps(dx, f2));
            const F4 x3 = _mm_add_ps(ox, _mm_mul_ps(dx, f3)), x4 = _mm_add_ps(ox, _mm_mul_ps(dx, f4));
            group(g, x);
            group(g + 1, x1);
            group(g + 2, x2);
            group(g + 3, x3);
            f = f4, x = x4;
        }
        for (; g != end; ++g) {
            f = _mm_add_ps(f, four);
            const F4 xn = _mm_add_ps(ox, _mm_mul_ps(dx, f));
            group(g, x);
            x = xn;
        }
    }
    f_io = f, x_io = x;
    return g;
}

// ---- the diagonal interior ------------------------------------------------------------------
// Groups [g0, g0 + n): element 4 g0's first tap at `first` (top row), the next
// element `stride` bytes further (dy row_pitch + 8 dx); one load per element
// and row.  `pitch`: from a top tap to the one below it.  Every tap of the
// interior lies inside: with two rows, one pass over both.
template <bool T>
TOVAN_INLINE void diagonal_blend(size_t g0, size_t n, const char* first, intptr_t stride, intptr_t pitch, bool blend,
                                 bool two_rows, F4 fx, F4 fy, const SpanDest<T>& d, I4 high) {
    if (n == 0) return;
    if (two_rows) {
        if (blend) row_loop<T, Fetch::Any, false, true, Pass::Both>(d, g0, n, first, stride, fx, fy, high, pitch);
        else row_loop<T, Fetch::Any, false, false, Pass::Both>(d, g0, n, first, stride, fx, fy, high, pitch);
    } else {
        if (blend) row_loop<T, Fetch::Any, false, true, Pass::Top>(d, g0, n, first, stride, fx, fy, high, 0);
        else row_loop<T, Fetch::Any, false, false, Pass::Top>(d, g0, n, first, stride, fx, fy, high, 0);
    }
}

}  // namespace tovan::TOVAN_TIER_NS::span
