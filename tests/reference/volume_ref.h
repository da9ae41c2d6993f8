// Scalar reference of the single-pixel reads of 3D images and 2D image
// arrays, built from the per-axis rules of sampling_ref.h: a third axis
// blended after x and y, and the layer that picks one plane of an array.
#pragma once

#include "reference/sampling_ref.h"

namespace ref {

struct TexelIndex3 {
    int32_t x, y, z;
};

// ---- 3D images ------------------------------------------------------------------

// The texel of a nearest read at (x, y, z), or nothing when clamp to border
// puts any of the three axes outside.
inline std::optional<TexelIndex3> nearest_texel_3d(const ImageRecord& r, unsigned v, float x, float y, float z) {
    const Nearest nx = nearest_axis(r, v, 0, x), ny = nearest_axis(r, v, 1, y), nz = nearest_axis(r, v, 2, z);
    if (nx.outside || ny.outside || nz.outside) return std::nullopt;
    return TexelIndex3{nx.index, ny.index, nz.index};
}

// float data, float coordinates, every valid sampler value v
inline Pixel read_3d(const ImageRecord& r, unsigned v, float x, float y, float z) {
    if (!Rules::of(v).linear) {
        auto t = nearest_texel_3d(r, v, x, y, z);
        return t ? decode(texel(r, t->x, t->y, t->z)) : kZero;
    }
    const Taps tx = taps_axis(r, v, 0, x), ty = taps_axis(r, v, 1, y), tz = taps_axis(r, v, 2, z);
    // slices blend last; an outside slice counts 0.0 and is not formed
    const Pixel near = tz.out0 ? kZero : plane_value(r, tx, ty, tz.i0);
    if (tz.collapsed()) return near;
    const Pixel far = tz.out1 ? kZero : plane_value(r, tx, ty, tz.i1);
    return lerp(near, far, tz.w);
}

inline IntPixel decode_int(const Words& w, bool is_signed) {
    return is_signed ? decode_signed(w) : decode_unsigned(w);
}

// integer data, float coordinates, nearest values
inline IntPixel read_3d_int(const ImageRecord& r, unsigned v, float x, float y, float z, bool is_signed) {
    auto t = nearest_texel_3d(r, v, x, y, z);
    if (!t) return {0, 0, 0, 0};
    return decode_int(texel(r, t->x, t->y, t->z), is_signed);
}

// integer coordinates (address mode none, clamp or clamp_edge); mode none
// takes the coordinates as they are (the caller keeps them inside)
inline std::optional<TexelIndex3> int_coord_texel_3d(const ImageRecord& r, unsigned address, int32_t x, int32_t y,
                                                     int32_t z) {
    int32_t c[3] = {x, y, z};
    for (int a = 0; a < 3; ++a) {
        const int32_t m = r.max_index[a];
        if (address == kBorder && (c[a] < 0 || c[a] > m)) return std::nullopt;
        if (address == kEdge) c[a] = c[a] < 0 ? 0 : c[a] > m ? m : c[a];
    }
    return TexelIndex3{c[0], c[1], c[2]};
}

// ---- 2D image arrays --------------------------------------------------------------

// float coordinates: the layer of lane 2 by the layer rule, never scaled
inline int32_t array_layer(const ImageRecord& r, float layer) { return layer_index(layer, r.size[2]); }

inline Pixel read_2d_array(const ImageRecord& r, unsigned v, float x, float y, float layer) {
    const int32_t l = array_layer(r, layer);
    if (!Rules::of(v).linear) {
        auto t = nearest_texel_2d(r, v, x, y);
        return t ? decode(texel(r, t->x, t->y, l)) : kZero;
    }
    return plane_value(r, taps_axis(r, v, 0, x), taps_axis(r, v, 1, y), l);
}

inline IntPixel read_2d_array_int(const ImageRecord& r, unsigned v, float x, float y, float layer, bool is_signed) {
    auto t = nearest_texel_2d(r, v, x, y);
    if (!t) return {0, 0, 0, 0};
    return decode_int(texel(r, t->x, t->y, array_layer(r, layer)), is_signed);
}

// integer coordinates: every mode clamps the layer to [0, layers - 1]; it
// never makes the sample outside
inline int32_t int_coord_layer(const ImageRecord& r, int32_t layer) {
    const int32_t last = int32_t(r.size[2]) - 1;
    return layer < 0 ? 0 : layer > last ? last : layer;
}
inline std::optional<TexelIndex3> int_coord_texel_2d_array(const ImageRecord& r, unsigned address, int32_t x,
                                                           int32_t y, int32_t layer) {
    auto t = int_coord_texel_2d(r, address, x, y);
    if (!t) return std::nullopt;
    return TexelIndex3{t->x, t->y, int_coord_layer(r, layer)};
}

}  // namespace ref
