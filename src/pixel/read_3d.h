// Single-pixel reads of 3D images: integer coordinates (float, signed and
// unsigned data) and float coordinates (float data with every sampler mode,
// signed and unsigned data with nearest filtering).  Texel (x, y, z) lies at
// data + z * slice_pitch + y * row_pitch + 8 * x.
#pragma once

#include "pixel/read_core.h"

namespace tovan::TOVAN_TIER_NS {

// integer coordinates x, y, z; V is 0 (none), 1 (clamp to border) or 2 (clamp to edge)
template <Data D, unsigned V>
typename DataOf<D>::type read_3d_int_coord(const ImageRecord* image, __m128i coord) {
    const char* p = int_coord_texel<Mode<V>::address, 3>(image, pixels(image), coord);
    if (!p) return DataOf<D>::border();
    return read_texel<D>(p);
}

// float coordinates, nearest filtering, any data type
template <Data D, unsigned V>
typename DataOf<D>::type read_3d_nearest(const ImageRecord* image, __m128 coord) {
    const char* p = nearest_texel<Mode<V>::address, Mode<V>::normalized, 3>(image, pixels(image), coord);
    if (!p) return DataOf<D>::border();
    return read_texel<D>(p);
}

// float coordinates and data, every sampler mode
template <unsigned V>
__m128 read_3d_ff(const ImageRecord* image, __m128 coord) {
    if constexpr (Mode<V>::linear)
        return linear_read<Mode<V>::address, Mode<V>::normalized, 3>(image, pixels(image), coord);
    else
        return read_3d_nearest<kFloatData, V>(image, coord);
}

}  // namespace tovan::TOVAN_TIER_NS
