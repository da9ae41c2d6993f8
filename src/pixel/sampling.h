// Per-axis sampling rules shared by every float-coordinate read: the scaled
// coordinate, the nearest index, the linear tap pair, the image-array layer.
// All four lanes are computed at once; a read uses the lanes of its axes.
#pragma once

#include "pixel/codec.h"

namespace tovan::TOVAN_TIER_NS {

// address modes (bits 0-2 of a sampler value)
enum Address : unsigned { kNone = 0, kBorder = 1, kEdge = 2, kRepeat = 3, kMirror = 4 };

// the fields of a valid sampler value
template <unsigned V>
struct Mode {
    static constexpr unsigned address = V & 7u;
    static constexpr bool normalized = (V >> 3) & 1u;
    static constexpr bool linear = ((V >> 4) & 3u) == 1u;
};

// Scaled coordinate c' from the coordinate c and the extent S.
template <unsigned A, bool Norm>
TOVAN_INLINE F4 scaled_coordinate(F4 c, F4 S) {
    if constexpr (A == kEdge) {
        if constexpr (Norm) return _mm_mul_ps(fmax(fmin(c, splat(1.0f)), _mm_setzero_ps()), S);
        else return fmax(fmin(c, S), _mm_setzero_ps());
    } else if constexpr (A == kRepeat) {
        static_assert(Norm, "repeat needs normalized coordinates");
        return _mm_mul_ps(_mm_sub_ps(c, floor(c)), S);
    } else if constexpr (A == kMirror) {
        static_assert(Norm, "mirrored repeat needs normalized coordinates");
        F4 r = rint(_mm_mul_ps(c, splat(0.5f)));
        return _mm_mul_ps(fabs(_mm_sub_ps(c, _mm_add_ps(r, r))), S);
    } else {
        if constexpr (Norm) return _mm_mul_ps(c, S);
        else return c;
    }
}

// Nearest index per lane.  `outside` lanes are all ones (clamp to border only).
struct NearestLanes {
    I4 index;
    F4 outside;
};

// The extent as nearest_index_at takes it: S - 1 for address mode none and
// clamp to edge of unnormalized coordinates, S otherwise.  Formed once for
// every axis of a read, before the lanes of each axis are spread.
template <unsigned A, bool Norm>
TOVAN_INLINE constexpr bool nearest_from_last() { return (A == kNone || A == kEdge) && !Norm; }

template <unsigned A, bool Norm>
TOVAN_INLINE F4 nearest_bound(F4 S) {
    if constexpr (nearest_from_last<A, Norm>()) return _mm_add_ps(S, splat(-1.0f));
    else return S;
}

// Nearest index from the coordinate and `S` as nearest_bound gives it.
template <unsigned A, bool Norm>
TOVAN_INLINE NearestLanes nearest_index_at(F4 c, F4 S) {
    if constexpr (nearest_from_last<A, Norm>()) {
        // S here is M = S - 1, exact (S <= 2^23).  Clamp to edge: min(c, M)
        // truncates to M for c in (M, S], above S and NaN (min yields its
        // second operand), as the rule's min(c, S) with S itself taken back
        // to M; below 0 the index is 0, as with max(c', 0).  Address mode
        // none: the rule itself; the caller keeps c above -1, below that the
        // index would lie before the image, so it is held at the first texel.
        return {trunc_nonnegative(fmin(c, S)), _mm_setzero_ps()};
    } else if constexpr (A == kNone) {
        // normalized: the product is clamped, not the coordinate
        I4 t = trunc_i(fmin(_mm_mul_ps(c, S), _mm_add_ps(S, splat(-1.0f))));
        return {max_zero_i(t), _mm_setzero_ps()};  // held as above
    } else {
        F4 cs = scaled_coordinate<A, Norm>(c, S);
        I4 t = trunc_i(cs);
        if constexpr (A == kEdge) {
            // minus 1 where S <= c' (c' equals S)
            return {_mm_add_epi32(t, as_int(_mm_cmple_ps(S, cs))), _mm_setzero_ps()};
        } else if constexpr (A == kBorder) {
            F4 out = _mm_or_ps(_mm_or_ps(_mm_cmplt_ps(cs, _mm_setzero_ps()), _mm_cmple_ps(S, cs)),
                               as_float(_mm_cmplt_epi32(t, _mm_setzero_si128())));
            return {t, out};
        } else if constexpr (A == kRepeat) {
            I4 at_end = as_int(_mm_cmpeq_ps(cs, S));
            // A NaN c' (NaN or infinite c) truncates to INT32_MIN; finite
            // coordinates never give a negative index, so negative lanes are
            // held at 0 to keep the read inside the image.
            return {max_zero_i(_mm_andnot_si128(at_end, t)), _mm_setzero_ps()};
        } else {
            static_assert(A == kMirror);
            I4 at_end = as_int(_mm_cmpeq_ps(cs, S));
            return {max_zero_i(_mm_add_epi32(t, at_end)), _mm_setzero_ps()};
        }
    }
}

template <unsigned A, bool Norm>
TOVAN_INLINE NearestLanes nearest_index(F4 c, F4 S) {
    return nearest_index_at<A, Norm>(c, nearest_bound<A, Norm>(S));
}

// Linear taps per lane: first index i0, second index i1, weight w of i1.
// For clamp to border an outside index is negative (above M is replaced by -1).
struct TapLanes {
    I4 i0, i1;
    F4 w;
};

// from u = c' - 0.5: f = floor(u), i0 = int(f), i1 = i0 + 1 unless u is integral
TOVAN_INLINE TapLanes raw_taps(F4 u) {
    F4 f = floor(u);
    I4 i0 = round_i(f);
    I4 i1 = _mm_sub_epi32(i0, as_int(_mm_cmpneq_ps(u, f)));
    return {i0, i1, _mm_sub_ps(u, f)};
}

// Clamp to edge.  c' lies in [0, S], so u = c' - 0.5 lies in [-0.5, S - 0.5];
// below 0 both taps are 0 and the axis is collapsed, whatever its weight.
// Holding u at 0 from below gives those taps with weight 0 and leaves every
// other lane as it is; the lower clamp of c' is then implied (u below 0 for
// every c' below 0.5), and it runs on the integer bits: a float whose sign
// bit is set is a negative integer, and the upper clamp has already turned a
// NaN into S.  With u >= 0 the first index is trunc(u) and the second one
// more unless u is integral (weight 0).
template <bool Norm>
TOVAN_INLINE TapLanes edge_taps(F4 c, F4 S, I4 M) {
    const F4 below = Norm ? _mm_mul_ps(fmin(c, splat(1.0f)), S) : fmin(c, S);
    const F4 u = as_float(max_zero_i(as_int(_mm_add_ps(below, splat(-0.5f)))));
    const I4 i0 = trunc_i(u);
    const F4 w = _mm_sub_ps(u, floor_nonnegative(u, i0));
    // -1 where the weight is not 0: it lies in [+0, 1), so its bits, as an
    // integer, are positive exactly there
    const I4 next = _mm_cmpgt_epi32(as_int(w), _mm_setzero_si128());
    return {i0, min_i(_mm_sub_epi32(i0, next), M), w};
}

template <unsigned A, bool Norm>
TOVAN_INLINE TapLanes linear_taps(F4 c, F4 S, I4 M) {
    if constexpr (A == kEdge) {
        return edge_taps<Norm>(c, S, M);
    } else {
        const F4 u = _mm_add_ps(scaled_coordinate<A, Norm>(c, S), splat(-0.5f));
        TapLanes t = raw_taps(u);
        if constexpr (A == kNone) {
            // Where i0 is held at 0 from below, max(floor(u), 0) is max(trunc(u), 0):
            // the two differ only for u in (-1, 0).  Truncation takes the first
            // index, which addresses the texels, off the floor's latency.
            // The caller keeps 0.5 <= c' <= S - 0.5, where both taps lie in
            // [0, M]; holding them there changes nothing inside that range and
            // keeps any other coordinate inside the image.
            t.i0 = min_i(max_zero_i(trunc_i(u)), M);
            t.i1 = min_i(max_zero_i(t.i1), M);
        } else if constexpr (A == kMirror) {
            t.i0 = max_zero_i(t.i0);
            // finite coordinates give i1 >= 0; a NaN c' would not
            t.i1 = max_zero_i(min_i(t.i1, M));
        } else if constexpr (A == kBorder) {
            const I4 none = splat_i(-1);
            t.i0 = select_i(_mm_cmpgt_epi32(t.i0, M), none, t.i0);
            t.i1 = select_i(_mm_cmpgt_epi32(t.i1, M), none, t.i1);
        } else {
            static_assert(A == kRepeat);
            const I4 n = _mm_add_epi32(M, splat_i(1));
            const I4 zero = _mm_setzero_si128();
            I4 i1_high = _mm_cmpgt_epi32(t.i1, M);
            I4 i0 = _mm_add_epi32(t.i0, _mm_and_si128(_mm_cmplt_epi32(t.i0, zero), n));
            I4 i1 = _mm_add_epi32(t.i1, _mm_and_si128(_mm_cmplt_epi32(t.i1, zero), n));
            i1 = _mm_sub_epi32(i1, _mm_and_si128(i1_high, n));
            // finite coordinates wrap into [0, M]; a NaN c' would not
            t.i0 = max_zero_i(i0);
            t.i1 = max_zero_i(i1);
        }
        return t;
    }
}

// Image-array layer from the layer coordinate z (lane 2 of the coordinate
// vector): int(max(min(rint(z), layers - 1), 0)).  `limit` is the value from
// which a lane counts as integral.
TOVAN_INLINE I4 layer_index(F4 z, F4 layers, F4 limit) {
    F4 last = _mm_add_ps(layers, splat(-1.0f));
    return round_i(fmax(fmin(rint_limit(z, limit), last), _mm_setzero_ps()));
}

// The layer of an image-array read: lane 2 of the coordinate vector against
// `size` lane 2.  Only the SSE3 tier reads IntegralLimit.
TOVAN_INLINE int32_t array_layer(const ImageRecord* r, F4 c) {
#if TOVAN_SSE41
    const F4 limit = _mm_setzero_ps();  // not used by the rounding instruction
#else
    const F4 limit = constant_a(r, TOVAN_CA_INTEGRAL_LIMIT);
#endif
    return lane<2>(layer_index(c, extent(r), limit));
}

}  // namespace tovan::TOVAN_TIER_NS
