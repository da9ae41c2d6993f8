// The steps that single-pixel reads of 2D images, 3D images and image
// arrays share: the data type of a result, the texel of an integer or a
// nearest float coordinate, and the linear blend of the texels around a float
// coordinate, over two axes (one plane) or three.
#pragma once

#include "pixel/sampling.h"

namespace tovan::TOVAN_TIER_NS {

// ---- data types of a read ----------------------------------------------------

enum Data { kFloatData, kSignedData, kUnsignedData };

template <Data D> struct DataOf {
    using type = I4;
    static TOVAN_INLINE I4 decode(I4 words) {
        if constexpr (D == kSignedData) return decode_signed(words);
        else return decode_unsigned(words);
    }
    static TOVAN_INLINE I4 border() { return _mm_setzero_si128(); }
};
template <> struct DataOf<kFloatData> {
    using type = F4;
    static TOVAN_INLINE F4 decode(I4 words) { return decode_float(words); }
    static TOVAN_INLINE F4 border() { return _mm_setzero_ps(); }
};

// the decoded pixel at p
template <Data D>
TOVAN_INLINE typename DataOf<D>::type read_texel(const char* p) {
    return DataOf<D>::decode(load_pixel(p));
}

// lanes 0 .. Axes - 1 of a lane mask
template <int Axes>
inline constexpr int kAxisLanes = (1 << Axes) - 1;

TOVAN_INLINE F4 lane_splat0(F4 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 0, 0)); }
TOVAN_INLINE F4 lane_splat1(F4 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)); }
TOVAN_INLINE F4 lane_splat2(F4 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2)); }

// Texel (x, y) of the plane that starts at `plane` (the image's data, plus
// the slice or layer offset), or of slice z for three axes: the signed form.
template <int Axes>
TOVAN_INLINE const char* texel_address(const ImageRecord* image, const char* plane, I4 index) {
    const char* p = plane + row_offset_signed(image, lane<1>(index)) + column_offset(lane0(index));
    if constexpr (Axes == 3) p += slice_offset_signed(image, lane<2>(index));
    return p;
}

// ---- integer coordinates ---------------------------------------------------------

// The texel of integer coordinates (lanes 0 .. Axes - 1) for address mode
// none, clamp to border or clamp to edge, or nullptr for a clamp-to-border
// sample outside the image.  Mode none leaves in-image coordinates as they
// are; coordinates outside the image, which the caller must not pass, are
// held at the edge like clamp to edge so that nothing outside is read.
template <unsigned A, int Axes>
TOVAN_INLINE const char* int_coord_texel(const ImageRecord* image, const char* plane, I4 c) {
    const I4 M = max_index(image);
    if constexpr (A == kBorder) {
        // negative, or above the largest index: the sign bit of the or
        if (lane_mask_i(_mm_or_si128(_mm_cmpgt_epi32(c, M), c)) & kAxisLanes<Axes>) return nullptr;
    } else {
        static_assert(A == kEdge || A == kNone);
        c = min_i(max_zero_i(c), M);
    }
    return texel_address<Axes>(image, plane, c);
}

// ---- nearest filtering -------------------------------------------------------------

// The texel that a nearest read selects (lanes 0 .. Axes - 1 of the float
// coordinate), or nullptr for a clamp-to-border sample outside the image.
template <unsigned A, bool Norm, int Axes>
TOVAN_INLINE const char* nearest_texel(const ImageRecord* image, const char* plane, F4 c) {
    const NearestLanes n = nearest_index<A, Norm>(c, extent(image));
    if constexpr (A == kBorder)
        if (lane_mask(n.outside) & kAxisLanes<Axes>) return nullptr;
    return texel_address<Axes>(image, plane, n.index);
}

// ---- linear filtering ----------------------------------------------------------------

// The blend of the texels around a float coordinate over Axes axes: x, then
// y, then (three axes) z.  `plane` is where index (0, 0, 0) lies.  A collapsed
// axis reads one texel (row, slice) and is not blended; nothing of its second
// tap is loaded.
template <unsigned A, bool Norm, int Axes>
TOVAN_INLINE F4 linear_read(const ImageRecord* image, const char* plane, F4 c) {
    constexpr int lanes = kAxisLanes<Axes>;
    const I4 M = max_index(image);
    const TapLanes t = linear_taps<A, Norm>(c, extent(image), M);
    const int collapsed = lane_mask_i(_mm_cmpeq_epi32(t.i0, t.i1)) & lanes;
    const bool cx = collapsed & 1, cy = collapsed & 2, cz = collapsed & 4;
    const F4 wx = lane_splat0(t.w), wy = lane_splat1(t.w), wz = lane_splat2(t.w);
    const char* base = texel_address<Axes>(image, plane, t.i0);
    const intptr_t row = intptr_t(image->row_pitch);
    const intptr_t slice = intptr_t(image->slice_pitch);

    if constexpr (A == kBorder) {
        // an outside index is negative
        const int out0 = lane_mask_i(t.i0) & lanes, out1 = lane_mask_i(t.i1) & lanes;
        if (out0 | out1) {
            // Corner path: an outside texel counts 0.0 and is not loaded; an
            // outside row or slice counts 0.0 without being formed.
            const F4 zero = _mm_setzero_ps();
            auto tex = [&](const char* p, bool out) { return out ? zero : read_texel<kFloatData>(p); };
            auto row_value = [&](const char* p, bool out) {
                if (out) return zero;
                const F4 a = tex(p, out0 & 1);
                return cx ? a : lerp(a, tex(p + kPixelBytes, out1 & 1), wx);
            };
            auto plane_value = [&](const char* p, bool out) {
                if (out) return zero;
                const F4 top = row_value(p, out0 & 2);
                return cy ? top : lerp(top, row_value(p + row, out1 & 2), wy);
            };
            const F4 near = plane_value(base, out0 & 4);
            if (Axes == 2 || cz) return near;
            return lerp(near, plane_value(base + slice, out1 & 4), wz);
        }
    }

    // Steps from the first tap to the second.  Across a repeat wrap (first
    // tap M, second tap 0) the step goes back by M texels, rows or slices.
    intptr_t sy = row, sz = slice;
    bool wx_wrap = false;
    if constexpr (A == kRepeat) {
        const int wrapped = lane_mask_i(_mm_cmpgt_epi32(t.i0, t.i1)) & lanes;
        wx_wrap = wrapped & 1;
        if (wrapped & 2) sy = -intptr_t(uintptr_t(uint32_t(lane<1>(M))) * uintptr_t(row));
        if (Axes == 3 && (wrapped & 4)) sz = -intptr_t(uintptr_t(uint32_t(lane<2>(M))) * uintptr_t(slice));
    }
    auto row_value = [&](const char* p) {
        if (cx) return read_texel<kFloatData>(p);
        if (A == kRepeat && wx_wrap) {
            const char* q = p - intptr_t(uintptr_t(uint32_t(lane0(M))) * kPixelBytes);
            return lerp(read_texel<kFloatData>(p), read_texel<kFloatData>(q), wx);
        }
        return raw_row_lerp_at(p, wx);
    };
    auto plane_value = [&](const char* p) {
        const F4 top = row_value(p);
        return cy ? top : lerp(top, row_value(p + sy), wy);
    };
    const F4 near = plane_value(base);
    if (Axes == 2 || cz) return near;
    return lerp(near, plane_value(base + sz), wz);
}

}  // namespace tovan::TOVAN_TIER_NS
