// Four-wide 2D float reads: four samples of one image per call.  Every lane
// follows the per-axis rules of the single-pixel reads; the four-wide form
// adds only ways of fetching the texels of all four lanes at once.  Each path
// is chosen by a test that must hold in all four lanes:
//   SameRow         all lanes read the same row (rows, for linear filtering);
//   ContiguousQuad  ... on consecutive columns: one run of the row is loaded;
//   StrideTwoPath   ... (linear) first taps two columns apart, each lane
//                   blending two neighbours: one 64-byte run per row;
//   TexelGather     otherwise, one 8-byte load per lane and tap;
//   BorderGather    clamp to border with some lane outside: per-lane loads
//                   of the inside lanes only, BorderPixel for the others.
#pragma once

#include "pixel/sampling.h"
#include "quad/fetch.h"

namespace tovan::TOVAN_TIER_NS::quad {

TOVAN_INLINE I4 high_word_mask(const ImageRecord* r) { return constant_a_i(r, TOVAN_CA_HIGH_WORD_MASK); }

// ---- nearest filtering ------------------------------------------------------

template <unsigned V, bool T>
TOVAN_INLINE Quad read4_nearest(const ImageRecord* r, F4 x, F4 y) {
    using M = Mode<V>;
    const I4 high = T ? high_word_mask(r) : _mm_setzero_si128();
    const NearestLanes nx = nearest_index_at<M::address, M::normalized>(x, axis_bound<M::address, M::normalized, 0>(r));
    const NearestLanes ny = nearest_index_at<M::address, M::normalized>(y, axis_bound<M::address, M::normalized, 1>(r));

    Pairs texel;
    if constexpr (M::address == kBorder) {
        const int outside = lane_mask(_mm_or_ps(nx.outside, ny.outside));
        if (outside) {
            texel = border_gather(texels(r, row_offsets(r, ny.index), column_offsets(nx.index)), outside);
            return arrange<T>(biased<T>(texel, high));
        }
    }
    // columns c, c+1, c+2, c+3 of one row: lane k less k equals lane 0
    const I4 neg_lanes = _mm_setr_epi32(0, -1, -2, -3);
    if (all_lanes(_mm_and_si128(equals_first(ny.index, ny.index),
                                equals_first(_mm_add_epi32(nx.index, neg_lanes), nx.index)))) {
        const char* run = address_signed(r, lane0(nx.index), lane0(ny.index));
        texel = {load16(run), load16(run + 16)};
    } else {
        texel = gather(texels(r, row_offsets(r, ny.index), column_offsets(nx.index)));
    }
    return arrange<T>(biased<T>(texel, high));
}

// ---- linear filtering -------------------------------------------------------

// One row of ContiguousQuad from its first texel, every lane collapsed along
// x: texels c..c+3 (32 bytes).
template <bool T>
TOVAN_INLINE Samples contiguous_row4(const char* run, I4 high) {
    return biased<T>(Pairs{load16(run), load16(run + 16)}, high);
}

// One row of ContiguousQuad from its first texel, no lane collapsed along x:
// texels c..c+4 (40 bytes), lane k blending texels c+k and c+k+1.
template <bool T>
TOVAN_INLINE Samples contiguous_row5(const char* run, F4 wx, I4 high) {
    const Samples first = word_floats<T>(Pairs{load16(run), load16(run + 16)}, high);
    // The second taps are texels 1..4, of which 1..3 are first taps.  Plain:
    // one vector per texel, shifted by one.  Transposed: the words of the
    // pairs [t1, t2] and [t3, t4], the upper half of each first pair joined
    // to the lower half of the next.
    const I4 p4 = load_pixel(run + 32);
#if defined(TOVAN_TIER_AVX10)
    Samples second;
    if constexpr (T) {
        const Samples t4 = word_floats<T>(Pairs{p4, p4}, high);
        second = {_mm256_shuffle_ps(first.lo, first.hi, _MM_SHUFFLE(1, 0, 3, 2)),
                  _mm256_shuffle_ps(first.hi, t4.lo, _MM_SHUFFLE(1, 0, 3, 2))};
    } else {
        const F8 t4 = _mm256_castps128_ps256(as_float(_mm_unpacklo_epi16(p4, _mm_set1_epi16(int16_t(kWordFloat >> 16)))));
        second = {_mm256_permute2f128_ps(first.lo, first.hi, 0x21), _mm256_permute2f128_ps(first.hi, t4, 0x21)};
    }
#else
    const Samples t4 = word_floats<T>(Pairs{p4, p4}, high);
    auto next = [](F4 a, F4 b) { return _mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 3, 2)); };
    const Samples second = T ? Samples{{next(first.v[0], first.v[2]), next(first.v[1], first.v[3]),
                                        next(first.v[2], t4.v[0]), next(first.v[3], t4.v[1])}}
                             : Samples{{first.v[1], first.v[2], first.v[3], t4.v[0]}};
#endif
    return row_lerp(first, second, weights<T>(wx));
}

// Both rows of ContiguousQuad, blending along both axes.  The 128-bit plain
// layout goes sample by sample, each sample's weights spread just before its
// blends, which keeps few values live at a time.
template <bool T>
TOVAN_INLINE Quad contiguous_rows5(const char* run, intptr_t pitch, F4 wx, F4 wy, I4 high) {
#if !defined(TOVAN_TIER_AVX10)
    if constexpr (!T) {
        const F4 bias = splat(kWordFloatBias);
        const char* below = run + pitch;
        const I4 a[3] = {load16(run), load16(run + 16), load_pixel(run + 32)};
        const I4 b[3] = {load16(below), load16(below + 16), load_pixel(below + 32)};
        auto texel = []<int K>(const I4* row) { return run_texel<K>(row); };
        auto blend = [&](F4 f, F4 n, F4 w) { return _mm_add_ps(_mm_sub_ps(f, bias), _mm_mul_ps(w, _mm_sub_ps(n, f))); };
        Quad q;
        F4 ta = texel.template operator()<0>(a), tb = texel.template operator()<0>(b);
        auto sample = [&]<int K>() {
            const F4 na = texel.template operator()<K + 1>(a), nb = texel.template operator()<K + 1>(b);
            const F4 kx = as_float(_mm_shuffle_epi32(as_int(wx), _MM_SHUFFLE(K, K, K, K)));
            const F4 ky = as_float(_mm_shuffle_epi32(as_int(wy), _MM_SHUFFLE(K, K, K, K)));
            const F4 upper = blend(ta, na, kx), lower = blend(tb, nb, kx);
            q.v[K] = _mm_add_ps(upper, _mm_mul_ps(ky, _mm_sub_ps(lower, upper)));
            ta = na, tb = nb;
        };
        sample.template operator()<0>();
        sample.template operator()<1>();
        sample.template operator()<2>();
        sample.template operator()<3>();
        return q;
    }
#endif
    const Samples upper = contiguous_row5<T>(run, wx, high);
    return arrange<T>(lerp(upper, contiguous_row5<T>(run + pitch, wx, high), weights<T>(wy)));
}

// One row of StrideTwoPath: texels c..c+7 (64 bytes), lane k blending
// texels c+2k and c+2k+1.
template <bool T>
TOVAN_INLINE Samples stride_two_row(const char* run, F4 wx, I4 high) {
    const I4 q0 = load16(run), q1 = load16(run + 16), q2 = load16(run + 32), q3 = load16(run + 48);
    const Samples first = word_floats<T>(Pairs{_mm_unpacklo_epi64(q0, q1), _mm_unpacklo_epi64(q2, q3)}, high);
    const Samples second = word_floats<T>(Pairs{_mm_unpackhi_epi64(q0, q1), _mm_unpackhi_epi64(q2, q3)}, high);
    return row_lerp(first, second, weights<T>(wx));
}

// the top row, and when some lane blends along y, the row below it
template <bool T, class Row>
TOVAN_INLINE Quad two_rows(const char* run, intptr_t pitch, bool one_row, F4 wy, Row row) {
    const Samples top = row(run);
    if (one_row) return arrange<T>(top);
    return arrange<T>(lerp(top, row(run + pitch), weights<T>(wy)));
}

TOVAN_INLINE I4 collapsed(const TapLanes& t) { return _mm_cmpeq_epi32(t.i0, t.i1); }

// The texels of one tap of row iy at the column offsets c (column indices
// col): TexelGather loads every lane; BorderGather loads a lane only when
// both of its marked indices are 0 or above, and keeps BorderPixel
// otherwise.
template <bool Border>
TOVAN_INLINE Pairs tap_texels(const ImageRecord* r, const Lanes64& rows, I4 iy, const Lanes64& c, I4 col) {
    if constexpr (Border) return border_gather(texels(r, rows, c), lane_mask_i(_mm_or_si128(col, iy)));
    else return gather(texels(r, rows, c));
}

// One row of the per-lane gathers: the first taps, and the second ones
// blended in unless every lane is collapsed along x.
template <bool T, bool Border>
TOVAN_INLINE Samples gather_row(const ImageRecord* r, I4 iy, const TapLanes& tx, const Lanes64& c0, const Lanes64& c1,
                                bool one_column, I4 high) {
    const Lanes64 rows = row_offsets(r, iy);
    const Samples first = word_floats<T>(tap_texels<Border>(r, rows, iy, c0, tx.i0), high);
    if (one_column) return unbias(first);
    return row_lerp(first, word_floats<T>(tap_texels<Border>(r, rows, iy, c1, tx.i1), high), weights<T>(tx.w));
}

// TexelGather (Border: BorderGather, linear form): one 8-byte load per lane
// and tap, the top row and, unless every lane is collapsed along y, the
// bottom one.  In BorderGather every blend runs on every lane, rows of
// outside taps included; only the all-lanes collapse tests drop the second
// column or the bottom row.  There a lane with a non-finite coordinate has
// every tap outside and a NaN weight on that axis: it is NaN where the call
// blends along that axis, +0.0 where it does not.
template <bool T, bool Border = false>
TOVAN_INLINE Quad texel_gather(const ImageRecord* r, const TapLanes& tx, const TapLanes& ty, I4 high) {
    const bool one_column = all_lanes(collapsed(tx)), one_row = all_lanes(collapsed(ty));
    const Lanes64 c0 = column_offsets(tx.i0), c1 = column_offsets(tx.i1);
    const Samples top = gather_row<T, Border>(r, ty.i0, tx, c0, c1, one_column, high);
    if (one_row) return arrange<T>(top);
    return arrange<T>(lerp(top, gather_row<T, Border>(r, ty.i1, tx, c0, c1, one_column, high), weights<T>(ty.w)));
}

// TexelGather with every blend taken, for taps inside the image whose
// collapsed pairs have finite weights (every address mode but clamp to
// border): a collapsed pair then blends a texel with itself, a + w * 0 = a,
// which is what the collapse tests of texel_gather keep.  No test, no
// branch.
template <bool T>
TOVAN_INLINE Quad full_gather(const ImageRecord* r, const TapLanes& tx, const TapLanes& ty, I4 high) {
    const Lanes64 c0 = column_offsets(tx.i0), c1 = column_offsets(tx.i1);
    const Weights wx = weights<T>(tx.w);
    auto row = [&](I4 index) TOVAN_INLINE_LAMBDA {
        const Lanes64 rows = row_offsets(r, index);
        return row_lerp(word_floats<T>(gather(texels(r, rows, c0)), high),
                        word_floats<T>(gather(texels(r, rows, c1)), high), wx);
    };
    const Samples top = row(ty.i0);
    return arrange<T>(lerp(top, row(ty.i1), weights<T>(ty.w)));
}

// trunc(c - 0.5) for the float c whose bits are b, by integer operations:
// exact for 0.5 <= c < 2^23 (c - 0.5 is then exact, and c * 2^24 fits in 47
// bits); 0 below that range and 0x7FFFFFFF above it, for infinities, NaN and
// negative c too.
TOVAN_INLINE int32_t first_tap_of_bits(uint32_t b) {
    const int32_t e = int32_t(b >> 23) - 127;  // exponent; 129 and up with the sign bit set
    if (e < -1) return 0;
    if (e > 22) return 0x7FFFFFFF;
    const uint64_t fixed = uint64_t((b & 0x7FFFFFu) | 0x800000u) << (e + 1);  // c * 2^24
    return int32_t((fixed - (uint64_t(1) << 23)) >> 24);
}

// The sum of the two taps of each lane.  In these modes the second tap of a
// lane is its first or the one after it, so the sum 2 * i0 + (i1 - i0) holds
// both: two lanes have equal sums exactly when both their taps are equal,
// and lane k's sum less 2k equals lane 0's exactly when both its taps are
// lane 0's plus k.  One compare then tests both taps.
TOVAN_INLINE I4 tap_sum(const TapLanes& t) { return _mm_add_epi32(t.i0, t.i1); }

// The lanes of one axis for the two-row run tested first: u = c' - 0.5 from
// c' unclamped (c, or c * S for normalized coordinates), its truncation and
// its weight, and all ones in the lanes that do not blend or lie before the
// image (weight 0 or u < 0).
struct RunLanes {
    I4 index;
    F4 w;
    I4 fails;
};

template <bool Norm>
TOVAN_INLINE RunLanes run_lanes(F4 c, F4 S) {
    const F4 u = _mm_add_ps(Norm ? _mm_mul_ps(c, S) : c, splat(-0.5f));
    const I4 i = trunc_i(u);
    const F4 w = _mm_sub_ps(u, floor_nonnegative(u, i));
    return {i, w, _mm_or_si128(_mm_cmpeq_epi32(as_int(w), _mm_setzero_si128()), _mm_srai_epi32(as_int(u), 31))};
}

// The common case, tested first: SameRow and ContiguousQuad with every lane
// blending along both axes, so that lane k reads texels c+k and c+k+1 of
// rows r and r+1.  The test needs no clamp: where every lane blends, u >= 0
// and the run of columns c..c+4 and the rows r, r+1 lie inside the image,
// the clamps of clamp to edge leave c' as it is, clamp to border marks no
// tap, and the rules give, in address mode none, clamp to edge and clamp to
// border, first taps trunc(u), second taps one more and weights
// u - floor(u): the lanes of run_lanes.  The run is addressed from lane 0's taps formed on the integer
// side (first_tap_of_bits), so that the address, and with it the loads, need
// not wait for the float units, still busy with the blends of the previous
// call; the same scalars test that the run and the row below lie inside the
// image.
// (Blend false: the test alone, out left as it is.)
template <unsigned V, bool T, bool Blend = true>
TOVAN_INLINE bool two_row_run(const ImageRecord* r, F4 x, F4 y, F4 sx, F4 sy, I4 high, Quad& out) {
    using M = Mode<V>;
    auto first_tap0 = [&](F4 c, F4 S) {
        return first_tap_of_bits(uint32_t(_mm_cvtsi128_si32(as_int(M::normalized ? _mm_mul_ss(c, S) : c))));
    };
    const int32_t col = first_tap0(x, sx), row = first_tap0(y, sy);
    if (uint32_t(col) + 4 > uint32_t(r->max_index[0]) || uint32_t(row) + 1 > uint32_t(r->max_index[1])) return false;
    const RunLanes ry = run_lanes<M::normalized>(y, sy);
    if (!all_equal(_mm_or_si128(_mm_xor_si128(ry.index, broadcast<0>(ry.index)), ry.fails), _mm_setzero_si128()))
        return false;
    const RunLanes rx = run_lanes<M::normalized>(x, sx);
    const I4 columns = _mm_sub_epi32(rx.index, constant_a_i(r, TOVAN_CA_LANE_INDICES));
    if (!all_equal(_mm_or_si128(_mm_xor_si128(columns, broadcast<0>(columns)), rx.fails), _mm_setzero_si128()))
        return false;
    if constexpr (Blend)
        out = contiguous_rows5<T>(address_signed(r, col, row), intptr_t(r->row_pitch), rx.w, ry.w, high);
    return true;
}

// The two-row run for repeat, kept on the last row too, where the second
// row is row 0: from the wrapped c' in [0, S], the columns as two_row_run
// forms them (where every lane blends two columns inside the row, no pair
// wraps and the taps are those of address mode none at c'), and the rows
// from f = floor(c' - 0.5) in [-1, M], the same in every lane, every lane
// blending: the rows f and f + 1, wrapped to M and 0 when f is -1 or M.
// An image one row high, where every row pair is collapsed, is left to the
// general paths.
template <bool T, bool Blend = true>
TOVAN_INLINE bool repeat_run(const ImageRecord* r, F4 cx, F4 cy, F4 sx, I4 high, Quad& out) {
    const int32_t col = first_tap_of_bits(uint32_t(_mm_cvtsi128_si32(as_int(cx))));
    const int32_t last_row = r->max_index[1];
    if (uint32_t(col) + 4 > uint32_t(r->max_index[0]) || last_row < 1) return false;
    const F4 uy = _mm_add_ps(cy, splat(-0.5f));
    const F4 fy = floor(uy);
    const F4 wy = _mm_sub_ps(uy, fy);
    const I4 iy = round_i(fy);
    if (!all_equal(_mm_or_si128(_mm_xor_si128(iy, broadcast<0>(iy)), _mm_cmpeq_epi32(as_int(wy), _mm_setzero_si128())),
                   _mm_setzero_si128()))
        return false;
    const int32_t f = lane0(iy);
    if (uint32_t(f) + 1 > uint32_t(last_row) + 1) return false;  // NaN, or outside [-1, M]
    const RunLanes rx = run_lanes<false>(cx, sx);
    const I4 columns = _mm_sub_epi32(rx.index, constant_a_i(r, TOVAN_CA_LANE_INDICES));
    if (!all_equal(_mm_or_si128(_mm_xor_si128(columns, broadcast<0>(columns)), rx.fails), _mm_setzero_si128()))
        return false;
    const intptr_t pitch = intptr_t(r->row_pitch);
    const bool wraps = f < 0 || f == last_row;
    const int32_t top = f < 0 ? last_row : f;
    const intptr_t step = wraps ? -intptr_t(last_row) * pitch : pitch;
    if constexpr (Blend) out = contiguous_rows5<T>(address_signed(r, col, top), step, rx.w, wy, high);
    return true;
}

// The paths after the taps for the modes whose second tap is the first or
// the one after it (none, clamp to edge, clamp to border with every tap
// inside, mirrored repeat): SameRow and the column tests compare tap sums.
template <bool T>
TOVAN_INLINE Quad adjacent_tap_paths(const ImageRecord* r, const TapLanes& tx, const TapLanes& ty, I4 high) {
    const F4 wx = tx.w, wy = ty.w;
    const I4 sy = tap_sum(ty);
    if (all_equal(sy, broadcast<0>(sy))) {  // SameRow
        // every lane shares the y state of lane 0 (odd sum: two rows)
        const int32_t sy0 = lane0(sy);
        const bool one_row = (sy0 & 1) == 0;
        const I4 lanes = constant_a_i(r, TOVAN_CA_LANE_INDICES);
        const I4 sx = tap_sum(tx);
        // the taps of these modes lie in [0, M]: zero-extended, as they are
        // here, they equal their sign extension
        const char* run = pixels(r) + intptr_t(uint32_t(lane0(ty.i0))) * intptr_t(r->row_pitch) +
                          intptr_t(uint32_t(lane0(tx.i0))) * kPixelBytes;
        const intptr_t pitch = intptr_t(r->row_pitch);
        if (all_equal(sx, _mm_add_epi32(broadcast<0>(sx), _mm_add_epi32(lanes, lanes)))) {
            // ContiguousQuad: every lane shares the x state of lane 0 too
            const int32_t sx0 = lane0(sx);
            if (sx0 & sy0 & 1) {  // blends along both axes
                return contiguous_rows5<T>(run, pitch, wx, wy, high);
            }
            if ((sx0 & 1) == 0)
                return two_rows<T>(run, pitch, one_row, wy, [&](const char* p) { return contiguous_row4<T>(p, high); });
            return arrange<T>(contiguous_row5<T>(run, wx, high));
        }
        const I4 a0 = _mm_sub_epi32(_mm_sub_epi32(tx.i0, lanes), lanes);
        const I4 a1 = _mm_sub_epi32(_mm_sub_epi32(tx.i1, lanes), lanes);
        const I4 adjacent = _mm_cmpeq_epi32(tx.i1, _mm_add_epi32(tx.i0, splat_i(1)));
        if (all_lanes(_mm_and_si128(_mm_and_si128(equals_first(a0, tx.i0), equals_first(a1, tx.i1)),
                                    adjacent))) {
            return two_rows<T>(run, pitch, one_row, wy, [&](const char* p) { return stride_two_row<T>(p, wx, high); });
        }
    }
    return texel_gather<T>(r, tx, ty, high);
}

// every lane of a and of b equals its lane 0
TOVAN_INLINE bool both_equal_first(I4 a, I4 b) {
    const I4 d = _mm_or_si128(_mm_xor_si128(a, broadcast<0>(a)), _mm_xor_si128(b, broadcast<0>(b)));
    return all_equal(d, _mm_setzero_si128());
}

// The paths after the taps for repeat.  A wrapped pair (M, 0) has a second
// tap below its first, so no sum of the two stands for both: SameRow and
// the column tests compare each tap.  A wrapped column pair fails the
// column tests and goes to TexelGather; a wrapped row pair keeps the row
// paths, the bottom run lying M rows above the top one, on row 0.
template <bool T>
TOVAN_INLINE Quad repeat_paths(const ImageRecord* r, const TapLanes& tx, const TapLanes& ty, I4 high) {
    const F4 wx = tx.w, wy = ty.w;
    if (both_equal_first(ty.i0, ty.i1)) {  // SameRow
        const int32_t top = lane0(ty.i0), bottom = lane0(ty.i1);
        const bool one_row = top == bottom;
        const intptr_t pitch = intptr_t(r->row_pitch);
        const intptr_t step = bottom < top ? -intptr_t(r->max_index[1]) * pitch : pitch;
        const I4 lanes = constant_a_i(r, TOVAN_CA_LANE_INDICES);
        const I4 a0 = _mm_sub_epi32(tx.i0, lanes), a1 = _mm_sub_epi32(tx.i1, lanes);
        // taps in [0, M], zero-extended
        const char* run = pixels(r) + intptr_t(uint32_t(top)) * pitch + intptr_t(uint32_t(lane0(tx.i0))) * kPixelBytes;
        if (both_equal_first(a0, a1)) {
            // ContiguousQuad: every lane shares the x state of lane 0
            if (lane0(tx.i0) == lane0(tx.i1))
                return two_rows<T>(run, step, one_row, wy, [&](const char* p) { return contiguous_row4<T>(p, high); });
            if (one_row) return arrange<T>(contiguous_row5<T>(run, wx, high));
            return contiguous_rows5<T>(run, step, wx, wy, high);
        }
        const I4 adjacent = _mm_cmpeq_epi32(tx.i1, _mm_add_epi32(tx.i0, splat_i(1)));
        if (all_lanes(_mm_and_si128(_mm_and_si128(equals_first(_mm_sub_epi32(a0, lanes), tx.i0),
                                                  equals_first(_mm_sub_epi32(a1, lanes), tx.i1)),
                                    adjacent))) {
            return two_rows<T>(run, step, one_row, wy, [&](const char* p) { return stride_two_row<T>(p, wx, high); });
        }
    }
    return texel_gather<T>(r, tx, ty, high);
}

// The run tested first, for every address mode: false when the lanes do
// not form one (Blend false: the test alone).
template <unsigned V, bool T, bool Blend = true>
TOVAN_INLINE bool linear_run(const ImageRecord* r, F4 x, F4 y, F4 size_x, F4 size_y, I4 high, Quad& run) {
    using M = Mode<V>;
    constexpr unsigned A = M::address;
    if constexpr (A == kNone || A == kEdge || A == kBorder) {
        // where every lane blends two columns and two rows inside the image,
        // clamp to border reads as address mode none does
        return two_row_run<V, T, Blend>(r, x, y, size_x, size_y, high, run);
    } else if constexpr (A == kMirror) {
        // From the folded c' in [0, S]: where every lane blends two columns
        // and two rows inside the image, no pair is held at an edge, and the
        // taps are those of address mode none at c'.
        return two_row_run<16, T, Blend>(r, scaled_coordinate<A, true>(x, size_x), scaled_coordinate<A, true>(y, size_y),
                                         size_x, size_y, high, run);
    } else {
        static_assert(A == kRepeat);
        return repeat_run<T, Blend>(r, scaled_coordinate<A, true>(x, size_x), scaled_coordinate<A, true>(y, size_y),
                                    size_x, high, run);
    }
}

// The taps of both axes as the paths after the run take them.
struct LinearTaps {
    TapLanes x, y;
};

template <unsigned V>
TOVAN_INLINE LinearTaps linear_taps_xy(const ImageRecord* r, F4 x, F4 y, F4 size_x, F4 size_y) {
    using M = Mode<V>;
    constexpr unsigned A = M::address;
    const I4 last = max_index(r);
    LinearTaps t{linear_taps<A, M::normalized>(x, size_x, broadcast<0>(last)),
                 linear_taps<A, M::normalized>(y, size_y, broadcast<1>(last))};
    if constexpr (A == kNone || A == kRepeat || A == kMirror) {
        // A collapsed pair of a coordinate in range blends its texel with
        // itself: a + w * (a - a) = a, and its weight can be set to 0.  A
        // collapsed pair beyond the range of address mode none, or of a NaN
        // or infinite coordinate with repeat and mirrored repeat (held at
        // index 0), can have any weight, NaN included; 0 keeps the lane a
        // plain copy of its texel, as the single-pixel read gives it, when
        // other lanes blend along the same axis.
        t.x.w = _mm_andnot_ps(as_float(collapsed(t.x)), t.x.w);
        t.y.w = _mm_andnot_ps(as_float(collapsed(t.y)), t.y.w);
    }
    return t;
}

// clamp to border: some tap of some lane outside (negative)
TOVAN_INLINE bool some_tap_outside(const LinearTaps& t) {
    return lane_mask_i(_mm_or_si128(_mm_or_si128(t.x.i0, t.x.i1), _mm_or_si128(t.y.i0, t.y.i1))) != 0;
}

template <unsigned V, bool T>
TOVAN_INLINE Quad read4_linear(const ImageRecord* r, F4 x, F4 y) {
    constexpr unsigned A = Mode<V>::address;
    const I4 high = T ? high_word_mask(r) : _mm_setzero_si128();
    // the extent spread as integers: one shuffle straight from memory per axis
    const I4 size = as_int(extent(r));
    const F4 size_x = as_float(broadcast<0>(size)), size_y = as_float(broadcast<1>(size));
    Quad run;
    if (linear_run<V, T>(r, x, y, size_x, size_y, high, run)) return run;

    const LinearTaps t = linear_taps_xy<V>(r, x, y, size_x, size_y);
    if constexpr (A == kBorder) {
        // an outside tap is negative; with every tap inside, collapsed pairs
        // have weight 0 and the paths of address mode none follow
        if (some_tap_outside(t)) return texel_gather<T, true>(r, t.x, t.y, high);
    }
    if constexpr (A == kRepeat) return repeat_paths<T>(r, t.x, t.y, high);
    else return adjacent_tap_paths<T>(r, t.x, t.y, high);
}

// ---- the read and its entry ---------------------------------------------------

// the sampler values built here
template <unsigned V>
inline constexpr bool built = Mode<V>::linear ? (V <= 18 || (V >= 24 && V <= 28))
                                              : (V <= 2 || (V >= 8 && V <= 12));

// the four samples in registers (the eight-wide reads store two of them)
template <unsigned V, bool T>
TOVAN_INLINE Quad read4_quad(const ImageRecord* r, F4 x, F4 y) {
    if constexpr (Mode<V>::linear) return read4_linear<V, T>(r, x, y);
    else return read4_nearest<V, T>(r, x, y);
}

template <unsigned V, bool T>
TOVAN_INLINE QuadSample read4_2d(const ImageRecord* r, F4 x, F4 y) {
    return quad_sample(read4_quad<V, T>(r, x, y));
}

// the table entry of sampler value V (T: transposed layout)
template <unsigned V, bool T>
struct Read4_2d {
    // never inlined: the span reads and the SSE eight-wide reads call it as
    // the table does
    __attribute__((noinline)) static QuadSample entry(const ImageRecord* image, __m128 x, __m128 y) {
        return read4_2d<V, T>(image, x, y);
    }
};

}  // namespace tovan::TOVAN_TIER_NS::quad
