// Single-pixel reads of 2D image arrays: integer coordinates (float, signed
// and unsigned data) and float coordinates (float data with every sampler
// mode, signed and unsigned data with nearest filtering).  Lane 2 of the
// coordinate picks one layer; every read stays inside it: the layer is never
// scaled, wrapped, filtered or tested against the border.
#pragma once

#include "pixel/read_core.h"

namespace tovan::TOVAN_TIER_NS {

// The first byte of layer `layer` (already inside the array).
TOVAN_INLINE const char* layer_plane(const ImageRecord* image, int32_t layer) {
    return pixels(image) + slice_offset_signed(image, layer);
}

// Layer of an integer layer coordinate: clamped to [0, layers - 1].  Clamp
// to border and clamp to edge go through float as the float reads do
// (rounding leaves an integer unchanged), then clamp to the largest index.
template <unsigned A>
TOVAN_INLINE int32_t int_coord_layer(const ImageRecord* image, I4 c) {
    const I4 M = max_index(image);
    if constexpr (A == kNone) {
        return lane<2>(min_i(max_zero_i(c), M));
    } else {
        const I4 layer = _mm_cvtsi32_si128(image_layer(image, to_float(c)));
        return lane0(min_i(max_zero_i(layer), _mm_shuffle_epi32(M, _MM_SHUFFLE(2, 2, 2, 2))));
    }
}

// integer coordinates x, y and the layer; V is 0, 1 or 2
template <Data D, unsigned V>
typename DataOf<D>::type read_2d_arr_int_coord(const ImageRecord* image, __m128i coord) {
    constexpr unsigned A = Mode<V>::address;
    const char* plane = layer_plane(image, int_coord_layer<A>(image, coord));
    const char* p = int_coord_texel<A, 2>(image, plane, coord);
    if (!p) return DataOf<D>::border();
    return read_texel<D>(p);
}

// float coordinates, nearest filtering, any data type
template <Data D, unsigned V>
typename DataOf<D>::type read_2d_arr_nearest(const ImageRecord* image, __m128 coord) {
    const char* plane = layer_plane(image, image_layer(image, coord));
    const char* p = nearest_texel<Mode<V>::address, Mode<V>::normalized, 2>(image, plane, coord);
    if (!p) return DataOf<D>::border();
    return read_texel<D>(p);
}

// float coordinates and data, every sampler mode
template <unsigned V>
__m128 read_2d_arr_ff(const ImageRecord* image, __m128 coord) {
    if constexpr (Mode<V>::linear) {
        const char* plane = layer_plane(image, image_layer(image, coord));
        return linear_read<Mode<V>::address, Mode<V>::normalized, 2>(image, plane, coord);
    } else {
        return read_2d_arr_nearest<kFloatData, V>(image, coord);
    }
}

}  // namespace tovan::TOVAN_TIER_NS
