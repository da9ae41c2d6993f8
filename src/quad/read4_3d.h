// Four-wide 3D float reads: four samples of one volume per call, the four
// lanes in lock-step.  Every lane follows the per-axis rules of the
// single-pixel 3D reads (sampling.h), so that lane k equals that read at
// (x[k], y[k], z[k]).  Where every lane reads the same row and slice and the
// lanes' columns are consecutive (lane k's first column tap is lane 0's plus
// k), each row is loaded as one run of texels, as the 2D reads' ContiguousQuad
// does; otherwise nearest filtering loads one texel per lane and trilinear
// filtering loads all eight corners of every lane, also where a pair of taps
// collapses.  Trilinear filtering blends along x, then y, then z on every
// path.  Texels are addressed in the unsigned 32-bit form (fetch.h).
#pragma once

#include "pixel/sampling.h"
#include "quad/fetch.h"
#include "quad/read4_2d.h"

#include <utility>

namespace tovan::TOVAN_TIER_NS::quad {

// the texel of each lane at the column, row and slice indices of the lanes
TOVAN_INLINE Texels4 texels_3d(const ImageRecord* r, I4 x, I4 y, I4 z) {
    return texels_at(r, row_steps(r, y) + slice_steps(r, z) + column_steps(x));
}

// Lane k of v xor lane 0: zero in every lane where every lane equals lane 0.
// Applied to column indices less the lane numbers 0, 1, 2, 3, zero where
// lane k's column is lane 0's plus k.
TOVAN_INLINE I4 apart(I4 v) { return _mm_xor_si128(v, broadcast<0>(v)); }
TOVAN_INLINE I4 less_lane_numbers(I4 col) { return _mm_sub_epi32(col, _mm_setr_epi32(0, 1, 2, 3)); }
TOVAN_INLINE bool all_zero(I4 v) { return all_equal(v, _mm_setzero_si128()); }

// ---- nearest filtering --------------------------------------------------------
// One 8-byte load per lane, or one 32-byte run where the lanes are four
// consecutive columns of one row and slice, chosen by one four-lane test;
// clamp to border first tests the four outside flags at once and gathers
// lane by lane only when some lane is outside.

template <unsigned V, bool T>
TOVAN_INLINE QuadSample read4_3d_nearest(const ImageRecord* r, F4 x, F4 y, F4 z) {
    using M = Mode<V>;
    const I4 high = T ? high_word_mask(r) : _mm_setzero_si128();
    constexpr unsigned A = M::address;
    const NearestLanes nx = nearest_index_at<A, M::normalized>(x, axis_bound<A, M::normalized, 0>(r));
    const NearestLanes ny = nearest_index_at<A, M::normalized>(y, axis_bound<A, M::normalized, 1>(r));
    const NearestLanes nz = nearest_index_at<A, M::normalized>(z, axis_bound<A, M::normalized, 2>(r));
    if constexpr (M::address == kBorder) {
        const int outside = lane_mask(_mm_or_ps(_mm_or_ps(nx.outside, ny.outside), nz.outside));
        if (outside) return texel_result<T>(border_gather(texels_3d(r, nx.index, ny.index, nz.index), outside), high);
    }
    // Every index lies in [0, M] here.  Columns c..c+3 of one row and slice:
    // the 32 bytes of the four texels.  The rows are tested first, alone:
    // where they differ, as in scattered reads, the test ends there.
    if (all_zero(apart(ny.index)) && all_zero(_mm_or_si128(apart(less_lane_numbers(nx.index)), apart(nz.index)))) {
        const char* run = address_unsigned(r, lane0(nx.index), lane0(ny.index), lane0(nz.index));
        return texel_result<T>(Pairs{load16(run), load16(run + 16)}, high);
    }
    const Texels4 t = texels_3d(r, nx.index, ny.index, nz.index);
    if constexpr (!T) return plain_texel_result(t);
    else return texel_result<T>(gather(t), high);
}

// ---- trilinear filtering --------------------------------------------------------

struct Taps3 {
    TapLanes x, y, z;
};

// The tap pairs of the three axes by the address mode's rules.  Where a pair
// collapsed the two taps are one texel and a finite weight changes nothing,
// but the holds that keep address mode none, repeat and mirrored repeat
// inside the image collapse pairs whose weight is NaN (coordinates outside
// the caller's range, infinities, NaN): the weight of every collapsed pair
// is set to 0, so that such a lane is the blend of the texels it reads, as
// in the single-pixel read, which never blends a collapsed pair.
template <unsigned V>
TOVAN_INLINE Taps3 taps_3d(const ImageRecord* r, F4 x, F4 y, F4 z) {
    using M = Mode<V>;
    constexpr unsigned A = M::address;
    const F4 size = extent(r);
    const I4 last = max_index(r);
    Taps3 t{linear_taps<A, M::normalized>(x, lane_splat<0>(size), broadcast<0>(last)),
            linear_taps<A, M::normalized>(y, lane_splat<1>(size), broadcast<1>(last)),
            linear_taps<A, M::normalized>(z, lane_splat<2>(size), broadcast<2>(last))};
    if constexpr (A == kNone || A == kRepeat || A == kMirror) {
        for (TapLanes* a : {&t.x, &t.y, &t.z}) a->w = _mm_andnot_ps(as_float(_mm_cmpeq_epi32(a->i0, a->i1)), a->w);
    }
    return t;
}

// The addresses of the eight corners of every lane, formed in 64-bit vector
// lanes: the lane's first corner (first tap on every axis) plus the byte
// steps to the second tap of each axis, each step the offset of the second
// tap less that of the first, so that every corner lands on the unsigned
// 32-bit address of its own three taps.  Corner (a, b, c) is at a + 2b + 4c
// and takes the step of x when a is 1, of y when b is 1, of z when c is 1.
struct Corners {
    EvenOdd64 at[8];

    template <int K>
    TOVAN_INLINE Texels4 texels() const {
        return {{pointer_at(lane_offset<0>(at[K])), pointer_at(lane_offset<1>(at[K])), pointer_at(lane_offset<2>(at[K])),
                 pointer_at(lane_offset<3>(at[K]))}};
    }
};

TOVAN_INLINE Corners corners(const ImageRecord* r, const Taps3& t) {
    const EvenOdd64 col0 = column_steps(t.x.i0), row0 = row_steps(r, t.y.i0), slice0 = slice_steps(r, t.z.i0);
    const I4 data = _mm_set1_epi64x(int64_t(pixels_address(r)));
    const EvenOdd64 dx = column_steps(t.x.i1) - col0, dy = row_steps(r, t.y.i1) - row0;
    const EvenOdd64 dz = slice_steps(r, t.z.i1) - slice0;
    Corners c;
    c.at[0] = EvenOdd64{data, data} + row0 + slice0 + col0;
    c.at[1] = c.at[0] + dx;
    c.at[2] = c.at[0] + dy;
    c.at[3] = c.at[2] + dx;
    c.at[4] = c.at[0] + dz;
    c.at[5] = c.at[4] + dx;
    c.at[6] = c.at[4] + dy;
    c.at[7] = c.at[6] + dx;
    return c;
}

// Clamp to border: the outside flags of each corner, bit k for lane k.  An
// outside tap is negative (sampling.h), so a corner is outside where the or
// of its three taps has the sign bit set.
struct CornerMasks {
    int outside[8];
};

TOVAN_INLINE CornerMasks corner_masks(const Taps3& t) {
    const I4 x[2] = {t.x.i0, t.x.i1}, y[2] = {t.y.i0, t.y.i1}, z[2] = {t.z.i0, t.z.i1};
    CornerMasks m;
    for (int k = 0; k < 8; ++k)
        m.outside[k] = lane_mask_i(_mm_or_si128(_mm_or_si128(x[k & 1], y[(k >> 1) & 1]), z[k >> 2]));
    return m;
}

// The texels of corner K of the four lanes: every lane loads (Border false),
// or the outside lanes take BorderPixel and load nothing.
template <bool Border, int K>
TOVAN_INLINE Pairs corner_texels(const Corners& c, const CornerMasks& m) {
    if constexpr (Border) return border_gather(c.texels<K>(), m.outside[K]);
    else return gather(c.texels<K>());
}

// Row (b, c): corners K = (0, b, c) and K + 1 = (1, b, c) blended along x.
template <bool T, bool Border, int K>
TOVAN_INLINE Samples corner_row(const Corners& c, const CornerMasks& m, const Weights& wx, I4 high) {
    const Samples first = word_floats<T>(corner_texels<Border, K>(c, m), high);
    return row_lerp(first, word_floats<T>(corner_texels<Border, K + 1>(c, m), high), wx);
}

// ---- trilinear filtering of a row run ----------------------------------------
// Where every lane shares its row taps and its slice taps and lane k's column
// taps are lane 0's plus k, the corners of row (b, c) of the four lanes are
// texels c..c+4 of that row, or c..c+3 where every lane is collapsed along x:
// one run per row, as the 2D reads' ContiguousQuad rows, lane k blending
// texels c+k and c+k+1 along x, then along y and z, as the other paths do.
// A collapsed x pair there blends its texel with itself, f + w * 0 with a
// finite w >= 0 (a weight the holds may have made NaN is 0): f, the run of
// four.

// The taps of a row run; for clamp to border, no tap outside (an outside tap
// is negative).  Every lane's second column tap then lies the same distance
// from its first, and as every tap lies in [0, M] and a pair wraps only from
// M, no pair of four consecutive first taps wraps: the second taps are the
// first ones, or the next ones.  In address mode none, clamp to edge and
// mirrored repeat, where a second tap is the first or the next one, the sum
// of a lane's two taps stands for both (tap_sum): lane k's taps are lane
// 0's plus k where its sum less 2k is lane 0's.
template <unsigned A>
TOVAN_INLINE bool row_run_taps(const Taps3& t) {
    if constexpr (A == kNone || A == kEdge || A == kMirror) {
        const I4 columns = apart(less_lane_numbers(less_lane_numbers(tap_sum(t.x))));
        return all_zero(_mm_or_si128(columns, _mm_or_si128(apart(tap_sum(t.y)), apart(tap_sum(t.z)))));
    }
    const I4 columns = _mm_or_si128(apart(less_lane_numbers(t.x.i0)), apart(less_lane_numbers(t.x.i1)));
    const I4 rows = _mm_or_si128(apart(t.y.i0), apart(t.y.i1)), slices = _mm_or_si128(apart(t.z.i0), apart(t.z.i1));
    if (!all_zero(_mm_or_si128(columns, _mm_or_si128(rows, slices)))) return false;
    if constexpr (A == kBorder) {
        const int32_t x = lane0(t.x.i0) | lane0(t.x.i1), y = lane0(t.y.i0) | lane0(t.y.i1);
        return (x | y | lane0(t.z.i0) | lane0(t.z.i1)) >= 0;
    }
    return true;
}

// A unit at a time, each unit's weights spread just before its blends,
// which keeps few values live at a time; the transposed planes are shuffled
// out of the units at the end.  The units' first taps of a row start at
// texel U * kUnitLanes of its run, their second taps one texel later.
template <int J>
TOVAN_INLINE Unit run_unit(const I4* run) {
#if defined(TOVAN_TIER_AVX10)
    return join(run_texel<J>(run), run_texel<J + 1>(run));
#else
    return run_texel<J>(run);
#endif
}

template <bool T>
TOVAN_INLINE QuadSample read4_3d_row_run_units(uintptr_t run, uintptr_t dy, uintptr_t dz, const Taps3& t) {
    struct Run5 {
        I4 v[3];
    };
    auto load_run = [](uintptr_t a) TOVAN_INLINE_LAMBDA {
        const char* p = pointer_at(a);
        return Run5{{load16(p), load16(p + 16), load_pixel(p + 32)}};
    };
    const uintptr_t back = run + dz;
    const Run5 row[4] = {load_run(run), load_run(run + dy), load_run(back), load_run(back + dy)};
    const Unit bias = unit_splat(kWordFloatBias);
    auto unit = [&]<int U>() TOVAN_INLINE_LAMBDA {
        const Unit wx = unit_weight<U>(t.x.w);
        auto blend_x = [&](const Run5& q) TOVAN_INLINE_LAMBDA {
            const Unit f = run_unit<U * kUnitLanes>(q.v), n = run_unit<U * kUnitLanes + 1>(q.v);
            return unit_add(unit_sub(f, bias), unit_mul(wx, unit_sub(n, f)));
        };
        const Unit wy = unit_weight<U>(t.y.w);
        const Unit p0 = unit_lerp(blend_x(row[0]), blend_x(row[1]), wy);
        const Unit p1 = unit_lerp(blend_x(row[2]), blend_x(row[3]), wy);
        return unit_lerp(p0, p1, unit_weight<U>(t.z.w));
    };
    return [&]<int... U>(std::integer_sequence<int, U...>) TOVAN_INLINE_LAMBDA {
        const Unit u[kUnits] = {unit.template operator()<U>()...};
        return unit_result<T>(u);
    }(std::make_integer_sequence<int, kUnits>{});
}

// OneColumn: every lane collapsed along x (lanes on texel centres), runs of
// four texels, the whole result at once
template <bool T, bool OneColumn>
TOVAN_INLINE QuadSample read4_3d_row_run(const ImageRecord* r, const Taps3& t) {
    const int32_t y0 = lane0(t.y.i0), z0 = lane0(t.z.i0);
    const uintptr_t run = texel_address_unsigned(r, lane0(t.x.i0), y0, z0);
    const uintptr_t dy = row_offset_unsigned(r, lane0(t.y.i1)) - row_offset_unsigned(r, y0);
    const uintptr_t dz = slice_offset_unsigned(r, lane0(t.z.i1)) - slice_offset_unsigned(r, z0);
    if constexpr (!OneColumn) {
        return read4_3d_row_run_units<T>(run, dy, dz, t);
    } else {
        const I4 high = T ? high_word_mask(r) : _mm_setzero_si128();
        auto row = [&](uintptr_t a) TOVAN_INLINE_LAMBDA { return contiguous_row4<T>(pointer_at(a), high); };
        const Weights wy = weights<T>(t.y.w);
        const Samples p0 = lerp(row(run), row(run + dy), wy);
        const uintptr_t back = run + dz;
        const Samples p1 = lerp(row(back), row(back + dy), wy);
        return result<T>(lerp(p0, p1, weights<T>(t.z.w)));
    }
}

// the run of four, a function of its own, which forms the taps anew, so
// that the common path keeps its registers
template <unsigned V, bool T>
__attribute__((noinline)) QuadSample read4_3d_one_column_run(const ImageRecord* r, F4 x, F4 y, F4 z) {
    return read4_3d_row_run<T, true>(r, taps_3d<V>(r, x, y, z));
}

// ---- trilinear filtering of neighbouring columns --------------------------------
// Where the two column taps of every lane are neighbours (x1 = x0 + 1), the
// two corners of each row of a lane are 16 adjacent bytes, the very bytes of
// their two 8-byte loads: a lane takes four 16-byte loads, one for each of
// its rows (y0 or y1, z0 or z1).  The vector units are the busiest part of
// the read here, so the rows are addressed in general registers, from the
// taps stored once and read back as scalars, in the unsigned 32-bit form of
// fetch.h (the index times the low 32 bits of the pitch, the column times 8,
// each zero-extended; 32-bit addresses keep the low halves of those sums).
// A unit is loaded and blended before the next one's rows, which keeps few
// vectors live.

struct StoredTaps {
    alignas(16) uint32_t x0[4], y0[4], y1[4], z0[4], z1[4];
};

TOVAN_INLINE void store_taps(const Taps3& t, StoredTaps& s) {
    auto put = [](uint32_t* p, I4 v) TOVAN_INLINE_LAMBDA { _mm_store_si128(reinterpret_cast<I4*>(p), v); };
    put(s.x0, t.x.i0), put(s.y0, t.y.i0), put(s.y1, t.y.i1), put(s.z0, t.z.i0), put(s.z1, t.z.i1);
    __asm__("" : "+m"(s));  // read back from memory, not rebuilt from the vectors
}

// the four rows (b, c) of lane K's corners, at b + 2c
template <int K>
TOVAN_INLINE void lane_rows(const ImageRecord* r, const StoredTaps& s, I4 (&row)[4][kUnitLanes]) {
    const uintptr_t pitch = uint32_t(r->row_pitch), slice_pitch = uint32_t(r->slice_pitch);
    const uintptr_t column = pixels_address(r) + uintptr_t(s.x0[K]) * kPixelBytes;
    const uintptr_t front = column + uintptr_t(s.z0[K]) * slice_pitch, back = column + uintptr_t(s.z1[K]) * slice_pitch;
    const uintptr_t top = uintptr_t(s.y0[K]) * pitch, bottom = uintptr_t(s.y1[K]) * pitch;
    auto at = [](uintptr_t a) TOVAN_INLINE_LAMBDA { return load16(pointer_at(a)); };
    constexpr int l = K % kUnitLanes;
    row[0][l] = at(front + top), row[1][l] = at(front + bottom), row[2][l] = at(back + top), row[3][l] = at(back + bottom);
}

// The column taps of every lane are neighbours and, for clamp to border, no
// tap of any axis lies outside (an outside tap is negative).
template <bool Border>
TOVAN_INLINE bool neighbour_columns(const Taps3& t) {
    const I4 next = _mm_cmpeq_epi32(t.x.i1, _mm_sub_epi32(t.x.i0, splat_i(-1)));
    if constexpr (!Border) return all_lanes(next);
    const I4 taps = _mm_or_si128(_mm_or_si128(t.x.i0, _mm_or_si128(t.y.i0, t.y.i1)), _mm_or_si128(t.z.i0, t.z.i1));
    return all_lanes(_mm_andnot_si128(taps, next));
}

// the blended unit U from the rows of its lanes' corners
template <int U>
TOVAN_INLINE Unit neighbour_unit(const ImageRecord* r, const StoredTaps& s, const Taps3& t) {
    I4 row[4][kUnitLanes];
    lane_rows<U * kUnitLanes>(r, s, row);
    if constexpr (kUnitLanes == 2) lane_rows<U * kUnitLanes + 1>(r, s, row);
    const Unit wx = unit_weight<U>(t.x.w), wy = unit_weight<U>(t.y.w);
    const Unit p0 = unit_lerp(unit_row_lerp(row[0], wx), unit_row_lerp(row[1], wx), wy);
    const Unit p1 = unit_lerp(unit_row_lerp(row[2], wx), unit_row_lerp(row[3], wx), wy);
    // finished here, before the next unit's rows are loaded
    return in_vector_register(unit_lerp(p0, p1, unit_weight<U>(t.z.w)));
}

// AVX10: a function of its own, taking the taps in vector registers, so that
// the part of the read before it keeps the register use the row runs want
#if defined(TOVAN_TIER_AVX10)
#  define TOVAN_NEIGHBOURS_PATH __attribute__((noinline))
#else
#  define TOVAN_NEIGHBOURS_PATH TOVAN_INLINE
#endif
template <bool T>
TOVAN_NEIGHBOURS_PATH QuadSample read4_3d_neighbours(const ImageRecord* r, I4 x0, I4 y0, I4 y1, I4 z0, I4 z1, F4 wx, F4 wy,
                                                     F4 wz) {
    const Taps3 t{{x0, x0, wx}, {y0, y1, wy}, {z0, z1, wz}};  // the second column taps are not used
    StoredTaps s;
    store_taps(t, s);
    Unit u[kUnits];
    u[0] = neighbour_unit<0>(r, s, t), u[1] = neighbour_unit<1>(r, s, t);
    if constexpr (kUnits == 4) u[2] = neighbour_unit<2>(r, s, t), u[3] = neighbour_unit<3>(r, s, t);
    return unit_result<T>(u);
}

// Every corner of every lane addressed and loaded on its own, for the groups
// that the path above does not take: a function of its own, which forms the
// taps anew, so that the common path shares neither registers nor stores
// with it.
template <unsigned V, bool T>
__attribute__((noinline)) QuadSample read4_3d_corners(const ImageRecord* r, F4 x, F4 y, F4 z) {
    constexpr bool border = Mode<V>::address == kBorder;
    const Taps3 t = taps_3d<V>(r, x, y, z);
    const I4 high = T ? high_word_mask(r) : _mm_setzero_si128();
    const Corners c = corners(r, t);
    CornerMasks m{};
    if constexpr (border) m = corner_masks(t);
    const Weights wx = weights<T>(t.x.w), wy = weights<T>(t.y.w);
    const Samples p0 = lerp(corner_row<T, border, 0>(c, m, wx, high), corner_row<T, border, 2>(c, m, wx, high), wy);
    const Samples p1 = lerp(corner_row<T, border, 4>(c, m, wx, high), corner_row<T, border, 6>(c, m, wx, high), wy);
    return result<T>(lerp(p0, p1, weights<T>(t.z.w)));
}

template <unsigned V, bool T>
TOVAN_INLINE QuadSample read4_3d_linear(const ImageRecord* r, F4 x, F4 y, F4 z) {
    constexpr bool border = Mode<V>::address == kBorder;
    const Taps3 t = taps_3d<V>(r, x, y, z);
    if (row_run_taps<Mode<V>::address>(t)) {
        if (lane0(t.x.i0) == lane0(t.x.i1)) return read4_3d_one_column_run<V, T>(r, x, y, z);
        return read4_3d_row_run<T, false>(r, t);
    }
    if (__builtin_expect(neighbour_columns<border>(t), 1))
        return read4_3d_neighbours<T>(r, t.x.i0, t.y.i0, t.y.i1, t.z.i0, t.z.i1, t.x.w, t.y.w, t.z.w);
    return read4_3d_corners<V, T>(r, x, y, z);
}

// ---- the read and its entry -------------------------------------------------------

template <unsigned V, bool T>
TOVAN_INLINE QuadSample read4_3d(const ImageRecord* r, F4 x, F4 y, F4 z) {
    if constexpr (Mode<V>::linear) return read4_3d_linear<V, T>(r, x, y, z);
    else return read4_3d_nearest<V, T>(r, x, y, z);
}

// the table entry of sampler value V (T: transposed layout)
template <unsigned V, bool T>
struct Read4_3d {
    static QuadSample entry(const ImageRecord* image, __m128 x, __m128 y, __m128 z) {
        return read4_3d<V, T>(image, x, y, z);
    }
};

}  // namespace tovan::TOVAN_TIER_NS::quad
