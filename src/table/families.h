// The entry families that fill the table blocks.  Each family names, for a
// sampler value V, the entry of that value (a placeholder until built).
#pragma once

#include "pixel/read_1d.h"
#include "pixel/read_2d.h"
#include "pixel/read_3d.h"
#include "pixel/read_array.h"
#include "pixel/write.h"
#include "quad/read4_2d.h"
#include "quad/read4_3d.h"
#include "quad/read8_2d.h"
#include "span/read_array_2d.h"
#include "table/slot.h"

namespace tovan::TOVAN_TIER_NS {

using Rec = const ImageRecord*;

#if defined(TOVAN_TIER_AVX10)
using read8_fn = tovan_read8_avx_fn;
using write8_fn = tovan_write8_avx_fn;
#else
using read8_fn = tovan_read8_sse_fn;
using write8_fn = tovan_write8_sse_fn;
#endif

// Family numbers of the entries not built yet (transposed families add 100).
enum PlaceholderId : int { kRead4_2dFF = 1, kRead4_3dFF, kRead8_2dFF, kReadArray2dFF };

// ---- block families: entry<V>() for every valid V of the block ------------
// T: transposed layout.

template <bool T> struct Read4_2dFF {
    // Slot picks its member by the pointer's type, so both branches deliver a tovan_read4_fn. The
    // function-style cast checks no signature: Read4_2d::entry has to match that type by itself.
    template <unsigned V> static constexpr Slot entry() {
        // The test runs at compile time and the branch not taken is not instantiated, so Read4_2d
        // need not compile for a value that is not built. The placeholder number is 1 in the plain
        // layout and 1 + 100 = 101 in the transposed one, which keeps the two functions apart.
        if constexpr (quad::built<V>) return tovan_read4_fn(&quad::Read4_2d<V, T>::entry);
        else return placeholder<kRead4_2dFF + 100 * T, tovan_read4_fn>();
    }
};
template <bool T> struct Read4_3dFF {
    // With no built test here, quad::Read4_3d<V, T> must compile for all 16 values that are valid
    // in a FloatRead block.
    template <unsigned V> static constexpr Slot entry() {
        return tovan_read4_3d_fn(&quad::Read4_3d<V, T>::entry);
    }
};
template <bool T> struct Read8_2dFF {
    // read8_fn follows the tier, so the pointer lands in Slot's read8_avx in the AVX10 tier and in
    // read8_sse in the others.
    template <unsigned V> static constexpr Slot entry() { return read8_fn(&quad::Read8_2d<V, T>::entry); }
};
// a span read of value V runs on the four-wide read of V
template <bool T> struct ReadArray2dFF {
    template <unsigned V> static constexpr Slot entry() {
        // The layouts differ in signature as well as in code: one destination pointer against four
        // plane pointers. T is therefore tested first, and each side has its own cast and
        // placeholder type.
        if constexpr (T) {
            // An unbuilt value gets family number 4 + 100 = 104 here and 4 in the plain branch.
            if constexpr (quad::built<V>) return tovan_span_read_transposed_fn(&span::ReadArray2d<V, true>::entry);
            else return placeholder<kReadArray2dFF + 100, tovan_span_read_transposed_fn>();
        } else {
            if constexpr (quad::built<V>) return tovan_span_read_fn(&span::ReadArray2d<V, false>::entry);
            else return placeholder<kReadArray2dFF, tovan_span_read_fn>();
        }
    }
};

// single-pixel reads (transposed table only)
struct Read2dFF { template <unsigned V> static constexpr Slot entry() { return &read_2d_ff<V>; } };
struct Read3dFF { template <unsigned V> static constexpr Slot entry() { return &read_3d_ff<V>; } };
struct Read2dArrFF { template <unsigned V> static constexpr Slot entry() { return &read_2d_arr_ff<V>; } };
// The FI, II and UI families are placed in IntCoordRead blocks, so entry is instantiated for V =
// 0, 1 and 2 only.
struct Read2dFI { template <unsigned V> static constexpr Slot entry() { return &read_2d_fi<V>; } };
struct Read3dFI { template <unsigned V> static constexpr Slot entry() { return &read_3d_fi<V>; } };
struct Read2dArrFI { template <unsigned V> static constexpr Slot entry() { return &read_2d_arr_fi<V>; } };
struct Read2dII { template <unsigned V> static constexpr Slot entry() { return &read_2d_ii<V>; } };
struct Read3dII { template <unsigned V> static constexpr Slot entry() { return &read_3d_ii<V>; } };
struct Read2dArrII { template <unsigned V> static constexpr Slot entry() { return &read_2d_arr_ii<V>; } };
struct Read2dUI { template <unsigned V> static constexpr Slot entry() { return &read_2d_ui<V>; } };
struct Read3dUI { template <unsigned V> static constexpr Slot entry() { return &read_3d_ui<V>; } };
struct Read2dArrUI { template <unsigned V> static constexpr Slot entry() { return &read_2d_arr_ui<V>; } };
// The IF and UF families are placed in IntDataRead blocks, whose valid values are 0 to 2 and 8 to
// 12, so the filter field of V is 0 in these reads.
struct Read2dIF { template <unsigned V> static constexpr Slot entry() { return &read_2d_if<V>; } };
struct Read3dIF { template <unsigned V> static constexpr Slot entry() { return &read_3d_if<V>; } };
struct Read2dArrIF { template <unsigned V> static constexpr Slot entry() { return &read_2d_arr_if<V>; } };
struct Read2dUF { template <unsigned V> static constexpr Slot entry() { return &read_2d_uf<V>; } };
struct Read3dUF { template <unsigned V> static constexpr Slot entry() { return &read_3d_uf<V>; } };
struct Read2dArrUF { template <unsigned V> static constexpr Slot entry() { return &read_2d_arr_uf<V>; } };

// the four 1D special reads (values 17 and 25 of the 1D blocks)
template <bool Array, unsigned V>
constexpr Slot read_1d_special() {
    // 17 is 16 + 1 and 25 is 16 + 8 + 1: filter 1 and address 1 in both, with only the normalized
    // bit (8) differing. V carries that bit into the read.
    return &read_1d_ff_linear_clamp<Array, V>;
}

// ---- single slots ----------------------------------------------------------

struct Singles {
    // Unlike a function-style cast, static_cast does not convert between unrelated function types,
    // so a changed write signature stops the build here.
    static constexpr Slot write_2d_fi() { return static_cast<tovan_write_f_fn>(&write_fi<false>); }
    static constexpr Slot write_3d_fi() { return static_cast<tovan_write_f_fn>(&write_fi<true>); }
    // Signed and unsigned writes share one pointer type and so one Slot member; only the function
    // behind it differs.
    static constexpr Slot write_2d_ii() { return static_cast<tovan_write_int_fn>(&write_ii<false>); }
    static constexpr Slot write_3d_ii() { return static_cast<tovan_write_int_fn>(&write_ii<true>); }
    static constexpr Slot write_2d_ui() { return static_cast<tovan_write_int_fn>(&write_ui<false>); }
    static constexpr Slot write_3d_ui() { return static_cast<tovan_write_int_fn>(&write_ui<true>); }
    static constexpr Slot convert_pixel() {
        // The namespace is spelled out because the plain name would find this member function
        // instead of the pixel routine. The same holds for write4, write8 and write_array below.
        return static_cast<tovan_convert_pixel_fn>(&TOVAN_TIER_NS::convert_pixel);
    }
    template <bool T> static constexpr Slot write4() {
        return static_cast<tovan_write4_fn>(&TOVAN_TIER_NS::write4<T>);
    }
    template <bool T> static constexpr Slot write8() {
        return static_cast<write8_fn>(&TOVAN_TIER_NS::write8<T>);
    }
    // As with the span reads, the layout decides the signature, so each branch casts to a type of
    // its own.
    template <bool T> static constexpr Slot write_array() {
        if constexpr (T) return static_cast<tovan_span_write_transposed_fn>(&write_array_transposed);
        else return static_cast<tovan_span_write_fn>(&TOVAN_TIER_NS::write_array);
    }
    static constexpr Slot write8_array() {
        return static_cast<tovan_span_write8_fn>(&write8_array_transposed);
    }
};

}  // namespace tovan::TOVAN_TIER_NS
