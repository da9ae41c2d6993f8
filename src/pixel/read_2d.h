// Single-pixel reads of 2D images: float coordinates with float, signed or
// unsigned data, and integer coordinates.  The sampling of one plane (texel
// choice, weights, loads, blends) is kept apart from the entry frames so that
// the 3D, image-array, 1D and four-wide reads reuse it.
#pragma once

#include "pixel/sampling.h"

#include <type_traits>

namespace tovan::TOVAN_TIER_NS {

// ---- texel fetches -------------------------------------------------------------

TOVAN_INLINE F4 texel_value(const char* p) { return decode_float(load_pixel(p)); }

// The data types of a read's result.
enum class Data { Float, Signed, Unsigned };
template <Data D>
using Result = std::conditional_t<D == Data::Float, F4, I4>;

// The result for the texel at p: its float, signed or unsigned decode, or,
// when the read may find the sample outside and p is nullptr, the border
// colour of the data type (0.0 or 0 in every lane).
template <Data D, bool MayBeOutside>
TOVAN_INLINE Result<D> texel_result(const char* p) {
    if constexpr (MayBeOutside) {
        if (!p) {
            if constexpr (D == Data::Float) return _mm_setzero_ps();
            else return _mm_setzero_si128();
        }
    }
    if constexpr (D == Data::Float) return texel_value(p);
    else if constexpr (D == Data::Signed) return decode_signed(load_pixel(p));
    else return decode_unsigned(load_pixel(p));
}

// The raw-word blend of the texel at p and its right-hand neighbour, both
// inside the image.  SSE3 loads the two texels with one unaligned 16-byte
// load; the other tiers zero-extend each 8-byte texel as they load it.
TOVAN_INLINE F4 adjacent_lerp(const char* p, F4 w) {
#if TOVAN_SSE41
    return raw_row_lerp_lanes(widen_u16(load_pixel(p)), widen_u16(load_pixel(p + kPixelBytes)), w);
#else
    const I4 both = load16(p);
    return raw_row_lerp_lanes(widen_u16(both), widen_u16_high(both), w);
#endif
}

template <int K>
TOVAN_INLINE F4 broadcast(F4 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(K, K, K, K)); }

// the address of texel (x, y) of the plane that starts at `base`
TOVAN_INLINE const char* plane_texel(const ImageRecord* r, const char* base, int32_t x, int32_t y) {
    return base + row_offset_signed(r, y) + column_offset(x);
}

// ---- nearest filtering -----------------------------------------------------------

// The texel that a nearest read of sampler value V selects on the plane at
// `base` from lanes 0 (x) and 1 (y) of c, or nullptr when the sample is
// outside (clamp to border: no address is formed, nothing is loaded).  With
// three axes lane 2 (z) also selects the slice and takes part in the test.
template <unsigned V, int Axes = 2>
TOVAN_INLINE const char* nearest_texel_2d(const ImageRecord* r, const char* base, F4 c) {
    using M = Mode<V>;
    const NearestLanes n = nearest_index<M::address, M::normalized>(c, extent(r));
    if constexpr (M::address == kBorder) {
        if (lane_mask(n.outside) & ((1 << Axes) - 1)) return nullptr;
    }
    if constexpr (Axes == 3) base += slice_offset_signed(r, lane<2>(n.index));
    return plane_texel(r, base, lane0(n.index), lane<1>(n.index));
}

// ---- linear filtering --------------------------------------------------------------

// One row of clamp to border with an outside tap: decoded texels, an outside
// texel as 0.0 and never loaded.
TOVAN_INLINE F4 border_row(const char* row, int32_t x0, int32_t x1, F4 wx) {
    const F4 left = x0 < 0 ? _mm_setzero_ps() : texel_value(row + column_offset(x0));
    if (x0 == x1) return left;
    const F4 right = x1 < 0 ? _mm_setzero_ps() : texel_value(row + column_offset(x1));
    return lerp(left, right, wx);
}

// Clamp to border when some tap lies outside: a row whose y index is outside
// is 0.0 and is neither formed nor blended.
TOVAN_INLINE F4 border_plane(const ImageRecord* r, const char* base, I4 i0, I4 i1, F4 w) {
    const int32_t x0 = lane0(i0), x1 = lane0(i1), y0 = lane<1>(i0), y1 = lane<1>(i1);
    const F4 wx = broadcast<0>(w);
    const F4 top = y0 < 0 ? _mm_setzero_ps() : border_row(base + row_offset_signed(r, y0), x0, x1, wx);
    if (y0 == y1) return top;
    const F4 bottom = y1 < 0 ? _mm_setzero_ps() : border_row(base + row_offset_signed(r, y1), x0, x1, wx);
    return lerp(top, bottom, broadcast<1>(w));
}

// Bilinear sample of the plane at `base` from the tap pairs of x (lane 0)
// and y (lane 1) after the address mode's index step A.  Loads one texel
// when both axes are collapsed, two when one is, four otherwise (fewer with
// clamp to border, which never loads an outside texel).
// AllFourInWrap: the repeat wrap loads both rows even when y is collapsed
// (2D images); the 3D and image-array reads load the top row alone then.
template <unsigned A, bool AllFourInWrap = true>
TOVAN_INLINE F4 linear_plane(const ImageRecord* r, const char* base, const TapLanes& t) {
    // bit 0: x collapsed, bit 1: y collapsed
    const int collapsed = lane_mask_i(_mm_cmpeq_epi32(t.i0, t.i1)) & 3;
    const F4 wx = broadcast<0>(t.w);
    const int32_t x0 = lane0(t.i0), y0 = lane<1>(t.i0);
    if constexpr (A == kRepeat || A == kMirror) {
        const int32_t x1 = lane0(t.i1), y1 = lane<1>(t.i1);
        const char* p = plane_texel(r, base, x0, y0);  // (x0, y0)
        const char* q = plane_texel(r, base, x1, y1);  // (x1, y1)
        if (collapsed & 1) {
            const F4 top = texel_value(p);
            if (collapsed & 2) return top;
            return lerp(top, texel_value(q), broadcast<1>(t.w));
        }
        if (x1 > x0) {
            const F4 top = adjacent_lerp(p, wx);
            if (collapsed & 2) return top;
            return lerp(top, adjacent_lerp(q - kPixelBytes, wx), broadcast<1>(t.w));
        }
        // The repeat wrap: x0 is the last column and x1 the first, d bytes
        // apart; all four texels are loaded and both rows blended.
        const uintptr_t d = uintptr_t(uint32_t(lane0(max_index(r)))) * kPixelBytes;
        const F4 top = lerp(texel_value(p), texel_value(p - d), wx);
        if constexpr (!AllFourInWrap) {
            if (collapsed & 2) return top;
        }
        const F4 bottom = lerp(texel_value(q + d), texel_value(q), wx);
        // A collapsed y blends one row with itself, which weight 0 leaves
        // exact; it also keeps the row of a NaN or infinite y (index 0, NaN
        // weight), as every other branch does by not blending along y.
        return lerp(top, bottom, broadcast<1>(_mm_andnot_ps(as_float(_mm_cmpeq_epi32(t.i0, t.i1)), t.w)));
    } else {
        if constexpr (A == kBorder) {
            // an outside tap is negative
            if (lane_mask_i(_mm_or_si128(t.i0, t.i1)) & 3) return border_plane(r, base, t.i0, t.i1, t.w);
        }
        const char* p = plane_texel(r, base, x0, y0);
        const F4 top = (collapsed & 1) ? texel_value(p) : adjacent_lerp(p, wx);
        if (collapsed & 2) return top;
        p += intptr_t(r->row_pitch);
        const F4 bottom = (collapsed & 1) ? texel_value(p) : adjacent_lerp(p, wx);
        return lerp(top, bottom, broadcast<1>(t.w));
    }
}

// The float sample of sampler value V at (x, y) = lanes 0 and 1 of c on the
// plane at `base`.
template <unsigned V, bool AllFourInWrap = true>
TOVAN_INLINE F4 sample_2d(const ImageRecord* r, const char* base, F4 c) {
    using M = Mode<V>;
    if constexpr (M::linear) {
        const TapLanes t = linear_taps<M::address, M::normalized>(c, extent(r), max_index(r));
        return linear_plane<M::address, AllFourInWrap>(r, base, t);
    } else {
        return texel_result<Data::Float, M::address == kBorder>(nearest_texel_2d<V>(r, base, c));
    }
}

// ---- integer coordinates -----------------------------------------------------------

// The texel of integer coordinates (x, y) = lanes 0 and 1 of c on the plane
// at `base`, or nullptr outside the image in clamp to border.  With three
// axes lane 2 (z) also selects the slice and takes part in the test.
template <unsigned A, int Axes = 2>
TOVAN_INLINE const char* int_texel_2d(const ImageRecord* r, const char* base, I4 c) {
    const I4 m = max_index(r);
    if constexpr (A == kBorder) {
        // above the last index, or negative
        if (lane_mask_i(_mm_or_si128(_mm_cmpgt_epi32(c, m), c)) & ((1 << Axes) - 1)) return nullptr;
    } else {
        // Clamp to edge.  Address mode none leaves in-image coordinates
        // unchanged as well; the clamp keeps every other one inside.
        c = min_i(max_zero_i(c), m);
    }
    if constexpr (Axes == 3) base += slice_offset_signed(r, lane<2>(c));
    return plane_texel(r, base, lane0(c), lane<1>(c));
}

// ---- entries -----------------------------------------------------------------------

template <unsigned V>
__m128 read_2d_ff(const ImageRecord* image, __m128 coord) {
    return sample_2d<V>(image, pixels(image), coord);
}

// integer data, float coordinates (nearest values only)
template <unsigned V, Data D>
TOVAN_INLINE I4 read_2d_int_data(const ImageRecord* image, F4 coord) {
    return texel_result<D, Mode<V>::address == kBorder>(nearest_texel_2d<V>(image, pixels(image), coord));
}
template <unsigned V>
__m128i read_2d_if(const ImageRecord* image, __m128 coord) { return read_2d_int_data<V, Data::Signed>(image, coord); }
template <unsigned V>
__m128i read_2d_uf(const ImageRecord* image, __m128 coord) { return read_2d_int_data<V, Data::Unsigned>(image, coord); }

// integer coordinates (values 0, 1, 2 = the address mode)
template <unsigned V, Data D>
TOVAN_INLINE Result<D> read_2d_int_coord(const ImageRecord* image, I4 coord) {
    return texel_result<D, V == kBorder>(int_texel_2d<V>(image, pixels(image), coord));
}
template <unsigned V>
__m128 read_2d_fi(const ImageRecord* image, __m128i coord) { return read_2d_int_coord<V, Data::Float>(image, coord); }
template <unsigned V>
__m128i read_2d_ii(const ImageRecord* image, __m128i coord) { return read_2d_int_coord<V, Data::Signed>(image, coord); }
template <unsigned V>
__m128i read_2d_ui(const ImageRecord* image, __m128i coord) { return read_2d_int_coord<V, Data::Unsigned>(image, coord); }

// The plain layout's copy of the unnormalized linear clamp-to-edge read
// (value 18), in no table; the plain span reads call it.
#define TOVAN_PLAIN_EDGE_READ_2(tier) __read_2d_ff_unnormalized_linear_clamp_edge_tovan_rgba_##tier
#define TOVAN_PLAIN_EDGE_READ_1(tier) TOVAN_PLAIN_EDGE_READ_2(tier)
#define TOVAN_PLAIN_EDGE_READ TOVAN_PLAIN_EDGE_READ_1(TOVAN_TIER_NAME)
__m128 TOVAN_PLAIN_EDGE_READ(const ImageRecord* image, __m128 coord);

}  // namespace tovan::TOVAN_TIER_NS
