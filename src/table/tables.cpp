// The six exported tables, built from the block layout and the handler rule.
// This file is compiled once per tier and emits that tier's two tables.
#include "table/families.h"
#include "table/handlers.h"

#include <array>
#include <utility>

namespace tovan::TOVAN_TIER_NS {

// Builds the tier's plain and transposed dispatch tables as compile-time constants and exports
// them under C names. The build functions start from null slots and lay down blocks of 256 sampler
// values with place_block, then set single slots for writes and conversion. A 1D block is copied
// from its finished 2D block, so those calls depend on order. The trap handlers are defined once
// per layout, which gives each table its own set of addresses.
#define TOVAN_DEFINE_HANDLER(r) \
    [[noreturn]] __attribute__((noinline)) void __illegal_sampler_mode__##r() { __builtin_trap(); }
namespace plain { TOVAN_REASONS(TOVAN_DEFINE_HANDLER) }
namespace transposed { TOVAN_REASONS(TOVAN_DEFINE_HANDLER) }
#undef TOVAN_DEFINE_HANDLER

namespace {

// A std::array, unlike a built-in array, can be returned by value from the constexpr build
// functions.
template <size_t N>
using Table = std::array<Slot, N>;

// Fill the 256 slots of one block: the family's entry for every valid value,
// the handler of the first broken rule for every other one.
template <bool T, Kind K, class Family, bool MirrorException = false, size_t N>
constexpr void place_block(Table<N>& table, unsigned start) {
    // The lambda exists to name the pack V = 0 to 255; the comma fold then assigns start + V for
    // each of them.
    [&]<unsigned... V>(std::integer_sequence<unsigned, V...>) {
        ((table[start + V] = [] {
             // r must be a constant for the if constexpr below, which leaves Family::entry<V>
             // uninstantiated for invalid values. In a FloatRead block, V = 19 gets the
             // clamp_repeat handler and V = 27 the family's entry.
             constexpr Reason r = reason_for(K, V, MirrorException);
             if constexpr (r == Reason::valid) return Family::template entry<V>();
             else return Slot(handler<T>(r));
         }()),
         ...);
    }(std::make_integer_sequence<unsigned, 256>{});
}

// A 1D block: the pointers of its 2D block, but for values 17 and 25.
template <bool Array, size_t N>
constexpr void place_1d_block(Table<N>& table, unsigned start, unsigned from) {
    // Copies trap handlers as well as reads. The block at from must already be filled, or null
    // slots are copied.
    for (unsigned v = 0; v < 256; ++v) table[start + v] = table[from + v];
    // These two come after the loop, which would otherwise overwrite them with the 2D reads.
    table[start + 17] = read_1d_special<Array, 17>();
    table[start + 25] = read_1d_special<Array, 25>();
}

// The order of these lines is free as long as the slot ranges do not overlap, since no block here
// is copied from another.
constexpr Table<TOVAN_PLAIN_TABLE_SLOTS> build_plain() {
    Table<TOVAN_PLAIN_TABLE_SLOTS> t{};
    place_block<false, Kind::FloatRead, Read4_2dFF<false>>(t, TOVAN_PLAIN_READ4_2D_FF);
    place_block<false, Kind::FloatRead, Read4_3dFF<false>>(t, TOVAN_PLAIN_READ4_3D_FF);
    t[TOVAN_PLAIN_WRITE4_2D_FI] = Singles::write4<false>();
    place_block<false, Kind::FloatRead, ReadArray2dFF<false>>(t, TOVAN_PLAIN_READ_ARRAY_2D_FF);
    t[TOVAN_PLAIN_WRITE_ARRAY_2D_FI] = Singles::write_array<false>();
    place_block<false, Kind::FloatRead, Read8_2dFF<false>>(t, TOVAN_PLAIN_READ8_2D_FF);
    t[TOVAN_PLAIN_WRITE8_2D_FI] = Singles::write8<false>();
    return t;
}

constexpr Table<TOVAN_TRANSPOSED_TABLE_SLOTS> build_transposed() {
    Table<TOVAN_TRANSPOSED_TABLE_SLOTS> t{};
    constexpr Kind F = Kind::FloatRead, C = Kind::IntCoordRead, D = Kind::IntDataRead;
    place_block<true, C, Read2dFI>(t, TOVAN_T_READ_2D_FI);
    place_block<true, F, Read2dFF>(t, TOVAN_T_READ_2D_FF);
    // Must follow the READ_2D_FF line above, whose block it copies.
    place_1d_block<false>(t, TOVAN_T_READ_1D_FF, TOVAN_T_READ_2D_FF);
    place_block<true, F, Read4_2dFF<true>>(t, TOVAN_T_READ4_2D_FF);
    place_block<true, C, Read3dFI>(t, TOVAN_T_READ_3D_FI);
    place_block<true, F, Read3dFF>(t, TOVAN_T_READ_3D_FF);
    place_block<true, F, Read4_3dFF<true>>(t, TOVAN_T_READ4_3D_FF);
    place_block<true, C, Read2dArrFI>(t, TOVAN_T_READ_2D_ARR_FI);
    place_block<true, F, Read2dArrFF>(t, TOVAN_T_READ_2D_ARR_FF);
    // Likewise needs the finished READ_2D_ARR_FF block.
    place_1d_block<true>(t, TOVAN_T_READ_1D_ARR_FF, TOVAN_T_READ_2D_ARR_FF);
    t[TOVAN_T_WRITE_2D_FI] = Singles::write_2d_fi();
    t[TOVAN_T_WRITE4_2D_FI] = Singles::write4<true>();
    t[TOVAN_T_WRITE_3D_FI] = Singles::write_3d_fi();
    place_block<true, F, ReadArray2dFF<true>>(t, TOVAN_T_READ_ARRAY_2D_FF);
    t[TOVAN_T_WRITE_ARRAY_2D_FI] = Singles::write_array<true>();
    place_block<true, C, Read2dII>(t, TOVAN_T_READ_2D_II);
    place_block<true, D, Read2dIF>(t, TOVAN_T_READ_2D_IF);
    place_block<true, C, Read3dII>(t, TOVAN_T_READ_3D_II);
    // With the exception set, slot 20 of this block gets the mirrored-repeat handler. READ_2D_IF
    // and the UF blocks keep the nearest-filter one there.
    place_block<true, D, Read3dIF, true>(t, TOVAN_T_READ_3D_IF);
    place_block<true, C, Read2dArrII>(t, TOVAN_T_READ_2D_ARR_II);
    place_block<true, D, Read2dArrIF, true>(t, TOVAN_T_READ_2D_ARR_IF);
    t[TOVAN_T_WRITE_2D_II] = Singles::write_2d_ii();
    t[TOVAN_T_WRITE_3D_II] = Singles::write_3d_ii();
    place_block<true, C, Read2dUI>(t, TOVAN_T_READ_2D_UI);
    place_block<true, D, Read2dUF>(t, TOVAN_T_READ_2D_UF);
    place_block<true, C, Read3dUI>(t, TOVAN_T_READ_3D_UI);
    place_block<true, D, Read3dUF>(t, TOVAN_T_READ_3D_UF);
    place_block<true, C, Read2dArrUI>(t, TOVAN_T_READ_2D_ARR_UI);
    place_block<true, D, Read2dArrUF>(t, TOVAN_T_READ_2D_ARR_UF);
    t[TOVAN_T_WRITE_2D_UI] = Singles::write_2d_ui();
    t[TOVAN_T_WRITE_3D_UI] = Singles::write_3d_ui();
    t[TOVAN_T_CONVERT_PIXEL] = Singles::convert_pixel();
    place_block<true, F, Read8_2dFF<true>>(t, TOVAN_T_READ8_2D_FF);
    t[TOVAN_T_WRITE8_2D_FI] = Singles::write8<true>();
    t[TOVAN_T_WRITE8_ARRAY_2D_FI] = Singles::write8_array();
    return t;
}

}  // namespace

#define TOVAN_CAT2(a, b) a##b
// The extra step expands TOVAN_TIER_NAME before ## joins it, giving for example
// __FunctionTable_SSE41. Pasting directly would join the macro's own name.
#define TOVAN_CAT(a, b) TOVAN_CAT2(a, b)
// Keeps the tables exported when the build hides symbols by default.
#define TOVAN_EXPORT __attribute__((visibility("default")))

extern "C" {
// constexpr makes the variable const, which alone would give it internal linkage, so extern is
// needed. C linkage ignores the tier namespace, hence the tier in the name.
TOVAN_EXPORT extern constexpr Table<TOVAN_PLAIN_TABLE_SLOTS>
    TOVAN_CAT(__FunctionTable_, TOVAN_TIER_NAME) = build_plain();
TOVAN_EXPORT extern constexpr Table<TOVAN_TRANSPOSED_TABLE_SLOTS>
    TOVAN_CAT(__FunctionTableTransposed_, TOVAN_TIER_NAME) = build_transposed();
}

}  // namespace tovan::TOVAN_TIER_NS
