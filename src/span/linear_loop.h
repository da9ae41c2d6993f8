// The general loop of the bilinear span reads of address modes none, clamp
// to edge, repeat and mirrored repeat, and of normalized clamp to border
// (sampler values 16, 18 and 24 to 28; value 17 has a loop of its own,
// span/border_span.h).  Each group is what the four-wide read of the value
// makes of it, bit for bit, for every input.  A span takes one of three
// forms, each a loop of its own (span/frame.h) that the entry jumps to once
// it has chosen:
//
//   form    taken where (linear_form, linear_loop)   pieces of the read
//   ------  ---------------------------------------  ------------------------
//   read    no y step; on spans of up to eight       the whole read, inline:
//           groups, wherever runs would come first   its run test, one-row
//                                                    paths, stride two and
//                                                    gather
//   runs    a quarter of the groups or more are      its run test (two rows,
//           runs: from the steps, or where the       columns c+k and c+k+1:
//           column phase stays put, from the phase   ten loads), then its
//           of the middle group                      taps and gather
//   gather  every other span                         its taps and gather
//
// The gather takes every blend: sixteen texels, one load each (clamp to
// border, whose blends depend on its collapse tests: the read's gather,
// masked where a tap lies outside).  The read's other paths (one row,
// columns in a run but some lane not blending, stride two) are left out of
// the runs and gather forms: each costs tests on every group, and on the
// slanted lines they rarely serve their branches cost more than they save.
// A line with no y step, which keeps to one row (pair), is left to the whole
// read, whose one-row paths serve it.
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
};

// The form of a span.  A line with no y step keeps to one row (pair): the
// four-wide read whole serves it, with its one-row paths.  Else the run test
// comes first where a quarter of the groups or more are runs: it is then
// 10 % to 45 % faster than the gather alone, measured on rotated lines, and
// up to 20 % slower where none is.  Runs need a group's four lanes on one
// pair of rows and on consecutive columns, every lane blending: a line in
// general position crosses a row in a share 3 |dy| of its groups and skips
// or repeats a column in a share 3 |dx - 1| (steps in texels), so that no
// line outside |dy| < 1/3, |dx - 1| < 1/3 has many, and inside a share
// (1 - 3 |dy|) (1 - 3 |dx - 1|) of its groups are runs.  That holds where
// the line meets the grid at every phase along the span.  Where a group's x
// step 4 dx lies so near a whole number that the column phase moves less
// than a texel over the span, every group is a run along x or none (an x
// step of 0.75, for example, makes runs of every group whose phase is 0.75
// or more): there the phase of the middle group decides, and runs come
// first where it runs along x and a quarter of the groups or more keep to a
// row pair.  Near dx = 1 (|dx - 1| < 1/8) nearly every phase runs, and the
// phase is not looked at; nor is the row phase: it stays put only where dy
// lies near 0 or +-1/4.  The choice costs a few vector operations a span
// (the phase a few scalar ones more) and never changes a value.
enum class Form { read, runs, gather };

// the span's steps in texels, x in lane 0 and y in lane 1
template <unsigned V>
TOVAN_INLINE F4 texel_steps(const Span& s) {
    if constexpr (Mode<V>::normalized) return _mm_mul_ps(s.step, extent(s.image));
    return s.step;
}
// |dx - 1| and |dy| in lanes 0 and 1, lanes 2 and 3 zero
TOVAN_INLINE F4 off_unit_step(F4 d) {
    return _mm_and_ps(_mm_sub_ps(d, _mm_setr_ps(1.0f, 0.0f, 0.0f, 0.0f)),
                      as_float(_mm_setr_epi32(0x7FFFFFFF, 0x7FFFFFFF, 0, 0)));
}

template <unsigned V>
TOVAN_INLINE Form linear_form(const Span& s) {
    const F4 d = texel_steps<V>(s);
    const F4 zero = _mm_setzero_ps();
    if (lane_mask(_mm_cmpeq_ps(d, zero)) & 2) return Form::read;
    // per axis (x in lane 0, y in lane 1) the share of groups that do not
    // run along it in general position, 3 |dx - 1| - 1 and 3 |dy| - 1 (the
    // constants have lanes 2 and 3 at 0, so that each folds into its
    // operation): both negative, or runs are rare (false for NaN)
    const F4 off = off_unit_step(d);
    const F4 miss = _mm_sub_ps(_mm_mul_ps(off, _mm_setr_ps(3.0f, 3.0f, 0.0f, 0.0f)), _mm_setr_ps(1.0f, 1.0f, 0.0f, 0.0f));
    if ((lane_mask(_mm_cmplt_ps(miss, zero)) & 3) != 3) return Form::gather;
    const float along = -_mm_cvtss_f32(miss), across = -_mm_cvtss_f32(broadcast<1>(miss));
    if (along <= 0.625f) {
        // |dx - 1| >= 1/8: where the column phase stays put over the span
        const float dx = _mm_cvtss_f32(d), group = 4.0f * dx, whole = float(int32_t(group + 0.5f));
        const float drift = group < whole ? whole - group : group - whole;
        if (float(s.groups) * drift < 1.0f) {
            // lane 0 of the middle group, from its integer index
            const float n = float(int32_t(uint32_t(s.start) + 4u * uint32_t(s.groups / 2)));
            float u = _mm_cvtss_f32(s.origin) + _mm_cvtss_f32(s.step) * n;
            if constexpr (Mode<V>::normalized) u *= _mm_cvtss_f32(extent(s.image));
            u -= 0.5f;
            if (u > -8388608.0f && u < 8388608.0f) {
                float phase = u - float(int32_t(u));
                if (phase < 0.0f) phase += 1.0f;
                const bool runs_x = dx < 1.0f ? phase >= 1.0f - along : phase < along;
                return runs_x && across >= 0.25f ? Form::runs : Form::gather;
            }
        }
    }
    return along * across >= 0.25f ? Form::runs : Form::gather;
}

template <unsigned V, bool T, bool Runs, bool Ahead>
TOVAN_INLINE void linear_groups(const LinearLoop<V>& loop, const Span& s, const SpanDest<T>& d) {
    each_group<Mode<V>::normalized, true, Ahead>(s, [&](size_t g, F4 x, F4 y) TOVAN_INLINE_LAMBDA {
        quad::Quad q;
        if (!(Runs && loop.template run<T>(x, y, q))) q = loop.template gather<T>(x, y);
        store_quad(d, g, q);
    });
}

// The three forms, each a loop of its own (span/frame.h): the read form is
// the generic loop, SpanLoop<V>.
template <unsigned V, bool Runs>
struct LinearForm {
    template <bool T, bool Ahead>
    static TOVAN_INLINE int32_t run(const Span& s, const SpanDest<T>& d) {
        linear_groups<V, T, Runs, Ahead>(LinearLoop<V>(s.image), s, d);
        return 0;
    }
};

// Spans of kFewGroups groups or fewer take the four-wide read per group
// wherever the run test would come first.  Where the steps alone settle
// that, an x step within 1/8 of a texel and a y step within 1/5 (rotations
// by up to 11 degrees), the rest of the choice is not made: on so short a
// span it would cost up to 5 % of the call.  The entry only chooses and
// jumps: it keeps no loop of its own, so that it needs no frame.
inline constexpr size_t kFewGroups = 8;

// |dx - 1| < 1/8 and |dy| < 1/5 (steps in texels), where linear_form puts
// the run test first: (1 - 3 |dy|) (1 - 3 |dx - 1|) > 0.4 * 0.625 (lanes 2
// and 3 of the offsets are 0 and fail).
template <unsigned V>
TOVAN_INLINE bool runs_from_steps(const Span& s) {
    return lane_mask(_mm_cmplt_ps(off_unit_step(texel_steps<V>(s)), _mm_setr_ps(0.125f, 0.2f, 0.0f, 0.0f))) == 3;
}

template <unsigned V, bool T>
TOVAN_INLINE int32_t linear_loop(const Span& s, const SpanDest<T>& d) {
    const bool few = s.groups <= kFewGroups;
    if (few && runs_from_steps<V>(s)) return jump_to<SpanLoop<V>, false>(s, d);
    switch (linear_form<V>(s)) {
    case Form::read: return jump_to_loop<SpanLoop<V>>(s, d);
    case Form::runs:
        if (few) return jump_to<SpanLoop<V>, false>(s, d);
        return jump_to_loop<LinearForm<V, true>>(s, d);
    default: return jump_to_loop<LinearForm<V, false>>(s, d);
    }
}

template <unsigned V>
    requires(Mode<V>::linear && V != 17 && V != 18)
struct SpanPath<V> {
    template <bool T>
    static TOVAN_INLINE int32_t run(const Span& s, const SpanDest<T>& d) { return linear_loop<V, T>(s, d); }
};

}  // namespace tovan::TOVAN_TIER_NS::span
