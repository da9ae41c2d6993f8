// Single-pixel reads of 2D image arrays: integer coordinates (float, signed
// and unsigned data) and float coordinates (float data with every sampler
// mode, signed and unsigned data with nearest filtering).  Lane 2 of the
// coordinate picks one layer, which is then sampled as a 2D plane: the layer
// is never scaled, wrapped, filtered or tested against the border.
#pragma once

#include "pixel/read_2d.h"

namespace tovan::TOVAN_TIER_NS {

// the first texel of layer `layer` (already inside the array)
TOVAN_INLINE const char* layer_plane(const ImageRecord* image, int32_t layer) {
    return pixels(image) + slice_offset_signed(image, layer);
}

// ---- integer coordinates (values 0, 1, 2 = the address mode) -------------------

// The layer of an integer layer coordinate, clamped to [0, layers - 1].
// Clamp to border and clamp to edge go through float as the float reads do
// (the rounding leaves an integer unchanged), then clamp to the largest index.
template <unsigned A>
TOVAN_INLINE const char* int_coord_layer(const ImageRecord* image, I4 c) {
    const I4 last = _mm_shuffle_epi32(max_index(image), _MM_SHUFFLE(2, 2, 2, 2));
    I4 layer = _mm_shuffle_epi32(c, _MM_SHUFFLE(2, 2, 2, 2));
    if constexpr (A != kNone) layer = _mm_cvtsi32_si128(array_layer(image, to_float(c)));
    return layer_plane(image, lane0(min_i(max_zero_i(layer), last)));
}

template <unsigned V>
__m128 read_2d_arr_fi(const ImageRecord* image, __m128i coord) {
    return texel_result<Data::Float, V == kBorder>(int_texel_2d<V>(image, int_coord_layer<V>(image, coord), coord));
}
template <unsigned V>
__m128i read_2d_arr_ii(const ImageRecord* image, __m128i coord) {
    return texel_result<Data::Signed, V == kBorder>(int_texel_2d<V>(image, int_coord_layer<V>(image, coord), coord));
}
template <unsigned V>
__m128i read_2d_arr_ui(const ImageRecord* image, __m128i coord) {
    return texel_result<Data::Unsigned, V == kBorder>(int_texel_2d<V>(image, int_coord_layer<V>(image, coord), coord));
}

// ---- float coordinates -------------------------------------------------------------

template <unsigned V>
__m128 read_2d_arr_ff(const ImageRecord* image, __m128 coord) {
    return sample_2d<V, false>(image, layer_plane(image, array_layer(image, coord)), coord);
}

// integer data, float coordinates (nearest values only)
template <unsigned V, Data D>
TOVAN_INLINE I4 read_2d_arr_int_data(const ImageRecord* image, F4 coord) {
    const char* plane = layer_plane(image, array_layer(image, coord));
    return texel_result<D, Mode<V>::address == kBorder>(nearest_texel_2d<V>(image, plane, coord));
}
template <unsigned V>
__m128i read_2d_arr_if(const ImageRecord* image, __m128 coord) {
    return read_2d_arr_int_data<V, Data::Signed>(image, coord);
}
template <unsigned V>
__m128i read_2d_arr_uf(const ImageRecord* image, __m128 coord) {
    return read_2d_arr_int_data<V, Data::Unsigned>(image, coord);
}

}  // namespace tovan::TOVAN_TIER_NS
