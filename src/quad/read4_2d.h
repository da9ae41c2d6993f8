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
TOVAN_INLINE QuadSample read4_nearest(const ImageRecord* r, F4 x, F4 y) {
    using M = Mode<V>;
    const I4 high = T ? high_word_mask(r) : _mm_setzero_si128();
    const F4 size = extent(r);
    const NearestLanes nx = nearest_index<M::address, M::normalized>(x, broadcast<0>(size));
    const NearestLanes ny = nearest_index<M::address, M::normalized>(y, broadcast<1>(size));

    if constexpr (M::address == kBorder) {
        const int outside = lane_mask(_mm_or_ps(nx.outside, ny.outside));
        if (outside) {
            return decode<T>(border_gather(texels(r, row_offsets(r, ny.index), column_offsets(nx.index)),
                                           outside),
                             high);
        }
    }
    // columns c, c+1, c+2, c+3 of one row: lane k less k equals lane 0
    const I4 neg_lanes = _mm_setr_epi32(0, -1, -2, -3);
    if (all_lanes(_mm_and_si128(equals_first(ny.index, ny.index),
                                equals_first(_mm_add_epi32(nx.index, neg_lanes), nx.index)))) {
        const char* run = address_signed(r, lane0(nx.index), lane0(ny.index));
        return decode<T>(Pairs{load16(run), load16(run + 16)}, high);
    }
    return decode<T>(gather(texels(r, row_offsets(r, ny.index), column_offsets(nx.index))), high);
}

// ---- linear filtering -------------------------------------------------------

// One row of ContiguousQuad from its first texel: texels c..c+3 (32 bytes)
// when every lane is collapsed along x, else c..c+4 (40 bytes) blended.
template <bool T>
TOVAN_INLINE QuadSample contiguous_row(const char* run, bool one_column, F4 wx, I4 high) {
    const I4 t01 = load16(run), t23 = load16(run + 16);
    const QuadSample first = decode<T>(Pairs{t01, t23}, high);
    if (one_column) return first;
    if constexpr (!T) {
        // the second taps are texels 1..4: reuse 1..3
        const QuadSample second{{first.v[1], first.v[2], first.v[3], decode_float(load_pixel(run + 32))}};
        return lerp<T>(first, second, wx);
    } else {
        return lerp<T>(first, decode<T>(Pairs{load16(run + 8), load16(run + 24)}, high), wx);
    }
}

// One row of StrideTwoPath: texels c..c+7 (64 bytes); sample k blends texels
// 2k and 2k+1 on their raw words.
template <bool T>
TOVAN_INLINE QuadSample stride_two_row(const char* run, F4 wx, [[maybe_unused]] I4 high) {
    const I4 q0 = load16(run), q1 = load16(run + 16), q2 = load16(run + 32), q3 = load16(run + 48);
    if constexpr (!T) {
        auto sample = [](I4 q, F4 w) { return raw_row_lerp_lanes(widen_u16(q), widen_u16_high(q), w); };
        return {{sample(q0, broadcast<0>(wx)), sample(q1, broadcast<1>(wx)),
                 sample(q2, broadcast<2>(wx)), sample(q3, broadcast<3>(wx))}};
    } else {
        // first taps [t0, t2], [t4, t6] and second taps [t1, t3], [t5, t7];
        // the weights in pairs (w0, w0, w1, w1) and (w2, w2, w3, w3)
        const I4 f01 = _mm_unpacklo_epi64(q0, q1), n01 = _mm_unpackhi_epi64(q0, q1);
        const I4 f23 = _mm_unpacklo_epi64(q2, q3), n23 = _mm_unpackhi_epi64(q2, q3);
        const F4 w01 = _mm_unpacklo_ps(wx, wx), w23 = _mm_unpackhi_ps(wx, wx);
        const F4 l01 = raw_lerp_unscaled(low_words(f01, high), low_words(n01, high), w01);
        const F4 l23 = raw_lerp_unscaled(low_words(f23, high), low_words(n23, high), w23);
        const F4 h01 = raw_lerp_unscaled(high_words(f01), high_words(n01), w01);
        const F4 h23 = raw_lerp_unscaled(high_words(f23), high_words(n23), w23);
        const F4 scale = splat(kWordScale);
        return {{_mm_mul_ps(even(l01, l23), scale), _mm_mul_ps(even(h01, h23), scale),
                 _mm_mul_ps(odd(l01, l23), scale), _mm_mul_ps(odd(h01, h23), scale)}};
    }
}

// the top row, and when some lane blends along y, the row below it
template <bool T, class Row>
TOVAN_INLINE QuadSample two_rows(const char* run, intptr_t pitch, bool one_row, F4 wy, Row row) {
    const QuadSample top = row(run);
    if (one_row) return top;
    return lerp<T>(top, row(run + pitch), wy);
}

// One row of TexelGather: the first taps, and the second ones blended in
// unless every lane is collapsed along x.
template <bool T>
TOVAN_INLINE QuadSample gather_row(const ImageRecord* r, const Lanes64& row, const Lanes64& c0,
                                   const Lanes64& c1, bool one_column, F4 wx, I4 high) {
    const QuadSample first = decode<T>(gather(texels(r, row, c0)), high);
    if (one_column) return first;
    return lerp<T>(first, decode<T>(gather(texels(r, row, c1)), high), wx);
}

template <unsigned V, bool T>
TOVAN_INLINE QuadSample read4_linear(const ImageRecord* r, F4 x, F4 y) {
    using M = Mode<V>;
    constexpr unsigned A = M::address;
    static_assert(A == kNone || A == kEdge, "linear four-wide read of this address mode");
    const I4 high = T ? high_word_mask(r) : _mm_setzero_si128();
    const F4 size = extent(r);
    const I4 last = max_index(r);
    TapLanes tx = linear_taps<A, M::normalized>(x, broadcast<0>(size), broadcast<0>(last));
    TapLanes ty = linear_taps<A, M::normalized>(y, broadcast<1>(size), broadcast<1>(last));
    const I4 cx = _mm_cmpeq_epi32(tx.i0, tx.i1), cy = _mm_cmpeq_epi32(ty.i0, ty.i1);
    if constexpr (A == kNone) {
        // Inside the caller's range a collapsed pair has weight 0 already.
        // Beyond it the weight of a pair held at the edge can be anything,
        // NaN included; 0 keeps the lane a plain copy of its texel when other
        // lanes blend along the same axis.
        tx.w = _mm_andnot_ps(as_float(cx), tx.w);
        ty.w = _mm_andnot_ps(as_float(cy), ty.w);
    }
    const bool one_column = all_lanes(cx), one_row = all_lanes(cy);

    if (all_lanes(_mm_and_si128(equals_first(ty.i0, ty.i0), equals_first(ty.i1, ty.i1)))) {
        const I4 lanes = constant_a_i(r, TOVAN_CA_LANE_INDICES);
        const I4 a0 = _mm_sub_epi32(tx.i0, lanes), a1 = _mm_sub_epi32(tx.i1, lanes);
        const char* run = address_signed(r, lane0(tx.i0), lane0(ty.i0));
        const intptr_t pitch = intptr_t(r->row_pitch);
        if (all_lanes(_mm_and_si128(equals_first(a0, tx.i0), equals_first(a1, tx.i1)))) {
            return two_rows<T>(run, pitch, one_row, ty.w,
                               [&](const char* p) { return contiguous_row<T>(p, one_column, tx.w, high); });
        }
        const I4 b0 = _mm_sub_epi32(a0, lanes), b1 = _mm_sub_epi32(a1, lanes);
        const I4 adjacent = _mm_cmpeq_epi32(tx.i1, _mm_add_epi32(tx.i0, splat_i(1)));
        if (all_lanes(_mm_and_si128(_mm_and_si128(equals_first(b0, tx.i0), equals_first(b1, tx.i1)),
                                    adjacent))) {
            return two_rows<T>(run, pitch, one_row, ty.w,
                               [&](const char* p) { return stride_two_row<T>(p, tx.w, high); });
        }
    }
    const Lanes64 c0 = column_offsets(tx.i0), c1 = column_offsets(tx.i1);
    const QuadSample top = gather_row<T>(r, row_offsets(r, ty.i0), c0, c1, one_column, tx.w, high);
    if (one_row) return top;
    return lerp<T>(top, gather_row<T>(r, row_offsets(r, ty.i1), c0, c1, one_column, tx.w, high), ty.w);
}

// ---- the read and its entry ---------------------------------------------------

// the sampler values built here
template <unsigned V>
inline constexpr bool built = Mode<V>::linear ? (V == 16 || V == 18 || V == 24 || V == 26)
                                              : (V <= 2 || (V >= 8 && V <= 12));

template <unsigned V, bool T>
TOVAN_INLINE QuadSample read4_2d(const ImageRecord* r, F4 x, F4 y) {
    if constexpr (Mode<V>::linear) return read4_linear<V, T>(r, x, y);
    else return read4_nearest<V, T>(r, x, y);
}

// the table entry of sampler value V (T: transposed layout)
template <unsigned V, bool T>
struct Read4_2d {
    static QuadSample entry(const ImageRecord* image, __m128 x, __m128 y) { return read4_2d<V, T>(image, x, y); }
};

}  // namespace tovan::TOVAN_TIER_NS::quad
