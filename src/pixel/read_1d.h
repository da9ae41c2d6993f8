// The four reads of their own that 1D images and 1D image arrays have:
// linear filtering with clamp to border (values 17 and 25), filtering and
// border-testing x alone on row 0.  Every other value of the two 1D blocks
// is served by the 2D and 2D-array reads.
#pragma once

#include "pixel/read_2d.h"

namespace tovan::TOVAN_TIER_NS {

// Array: a 1D image array (the layer from lane 2).  The row is always row 0:
// under either host form the row term adds nothing (form A multiplies row -1
// by a zero row pitch, form B selects row 0), and the row of any other lane 1
// would lie outside a one-row image.
template <bool Array, unsigned V>
__m128 read_1d_ff_linear_clamp(const ImageRecord* image, __m128 coord) {
    static_assert(Mode<V>::linear && Mode<V>::address == kBorder);
    const TapLanes t = linear_taps<kBorder, Mode<V>::normalized>(coord, extent(image), max_index(image));
    const char* row = pixels(image);
    if constexpr (Array) row += slice_offset_signed(image, array_layer(image, coord));
    const int32_t x0 = lane0(t.i0), x1 = lane0(t.i1);
    const F4 wx = broadcast<0>(t.w);
    // bit 0: i0 outside, bit 1: i1 outside (an outside index is negative)
    const int outside = (lane_mask_i(t.i0) & 1) | ((lane_mask_i(t.i1) & 1) << 1);
    if (outside == 0) {
        const char* p = row + column_offset(x0);
        return x0 == x1 ? texel_value(p) : adjacent_lerp(p, wx);
    }
    // both taps outside (NaN and the infinities included): 0.0, nothing loaded
    if (outside == 3) return _mm_setzero_ps();
    if (outside == 2) return lerp(texel_value(row + column_offset(x0)), _mm_setzero_ps(), wx);
    return lerp(_mm_setzero_ps(), texel_value(row + column_offset(x1)), wx);
}

}  // namespace tovan::TOVAN_TIER_NS
