// Single-pixel reads of 3D images: integer coordinates (float, signed and
// unsigned data) and float coordinates (float data with every sampler mode,
// signed and unsigned data with nearest filtering).  Texel (x, y, z) lies at
// data + z * slice_pitch + y * row_pitch + 8 * x.  Each slice is sampled as a
// 2D plane; linear filtering blends the two slices of z last.
#pragma once

#include "pixel/read_2d.h"

namespace tovan::TOVAN_TIER_NS {

// ---- integer coordinates (values 0, 1, 2 = the address mode) -------------------

template <unsigned V>
__m128 read_3d_fi(const ImageRecord* image, __m128i coord) {
    return texel_result<Data::Float, V == kBorder>(int_texel_2d<V, 3>(image, pixels(image), coord));
}
template <unsigned V>
__m128i read_3d_ii(const ImageRecord* image, __m128i coord) {
    return texel_result<Data::Signed, V == kBorder>(int_texel_2d<V, 3>(image, pixels(image), coord));
}
template <unsigned V>
__m128i read_3d_ui(const ImageRecord* image, __m128i coord) {
    return texel_result<Data::Unsigned, V == kBorder>(int_texel_2d<V, 3>(image, pixels(image), coord));
}

// ---- float coordinates -------------------------------------------------------------

// The x and y blend of slice z; with clamp to border an outside slice
// counts 0.0 and is not formed.
template <unsigned A>
TOVAN_INLINE F4 slice_plane(const ImageRecord* r, int32_t z, const TapLanes& t) {
    if (A == kBorder && z < 0) return _mm_setzero_ps();
    return linear_plane<A, false>(r, pixels(r) + slice_offset_signed(r, z), t);
}

// Trilinear sample: the planes of slices i0 and i1 of z, each blended over x
// and y, then blended with the weight of z.  A collapsed z reads one slice.
template <unsigned A, bool Norm>
TOVAN_INLINE F4 linear_3d(const ImageRecord* r, F4 c) {
    const TapLanes t = linear_taps<A, Norm>(c, extent(r), max_index(r));
    const int32_t z0 = lane<2>(t.i0), z1 = lane<2>(t.i1);
    const F4 near = slice_plane<A>(r, z0, t);
    if (z0 == z1) return near;
    return lerp(near, slice_plane<A>(r, z1, t), broadcast<2>(t.w));
}

template <unsigned V>
__m128 read_3d_ff(const ImageRecord* image, __m128 coord) {
    using M = Mode<V>;
    if constexpr (M::linear) return linear_3d<M::address, M::normalized>(image, coord);
    else return texel_result<Data::Float, M::address == kBorder>(nearest_texel_2d<V, 3>(image, pixels(image), coord));
}

// integer data, float coordinates (nearest values only)
template <unsigned V>
__m128i read_3d_if(const ImageRecord* image, __m128 coord) {
    return texel_result<Data::Signed, Mode<V>::address == kBorder>(nearest_texel_2d<V, 3>(image, pixels(image), coord));
}
template <unsigned V>
__m128i read_3d_uf(const ImageRecord* image, __m128 coord) {
    return texel_result<Data::Unsigned, Mode<V>::address == kBorder>(nearest_texel_2d<V, 3>(image, pixels(image), coord));
}

}  // namespace tovan::TOVAN_TIER_NS
