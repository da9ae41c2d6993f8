// One table slot: a pointer to an entry of any of the library's signatures.
#pragma once

#include "pixel/record.h"

namespace tovan::TOVAN_TIER_NS {

// Holds one function pointer under the type of its signature, so that a single array can mix all
// entry kinds. The constructors are overloaded on the pointer type and implicit, so a family just
// returns a function address and the matching member is set. They are constexpr, which lets whole
// tables be built as constants. The placeholder templates below produce a Slot of any such
// signature whose function stops the process.
union Slot {
    tovan_entry trap;
    tovan_read_ff_fn read_ff;
    tovan_read_fi_fn read_fi;
    tovan_read_int_fi_fn read_int_fi;
    tovan_read_int_ff_fn read_int_ff;
    tovan_read4_fn read4;
    tovan_read4_3d_fn read4_3d;
    tovan_read8_avx_fn read8_avx;
    tovan_read8_sse_fn read8_sse;
    tovan_span_read_fn span_read;
    tovan_span_read_transposed_fn span_read_t;
    tovan_write_f_fn write_f;
    tovan_write_int_fn write_int;
    tovan_write4_fn write4;
    tovan_write8_avx_fn write8_avx;
    tovan_write8_sse_fn write8_sse;
    tovan_span_write_fn span_write;
    tovan_span_write_transposed_fn span_write_t;
    tovan_span_write8_fn span_write8;
    tovan_convert_pixel_fn convert;

    // A value-initialized table starts with null in each slot.
    constexpr Slot() : trap(nullptr) {}
    constexpr Slot(tovan_entry f) : trap(f) {}
    constexpr Slot(tovan_read_ff_fn f) : read_ff(f) {}
    constexpr Slot(tovan_read_fi_fn f) : read_fi(f) {}
    constexpr Slot(tovan_read_int_fi_fn f) : read_int_fi(f) {}
    constexpr Slot(tovan_read_int_ff_fn f) : read_int_ff(f) {}
    constexpr Slot(tovan_read4_fn f) : read4(f) {}
    constexpr Slot(tovan_read4_3d_fn f) : read4_3d(f) {}
    constexpr Slot(tovan_read8_avx_fn f) : read8_avx(f) {}
    constexpr Slot(tovan_read8_sse_fn f) : read8_sse(f) {}
    constexpr Slot(tovan_span_read_fn f) : span_read(f) {}
    constexpr Slot(tovan_span_read_transposed_fn f) : span_read_t(f) {}
    constexpr Slot(tovan_write_f_fn f) : write_f(f) {}
    constexpr Slot(tovan_write_int_fn f) : write_int(f) {}
    constexpr Slot(tovan_write4_fn f) : write4(f) {}
    constexpr Slot(tovan_write8_avx_fn f) : write8_avx(f) {}
    constexpr Slot(tovan_write8_sse_fn f) : write8_sse(f) {}
    constexpr Slot(tovan_span_write_fn f) : span_write(f) {}
    constexpr Slot(tovan_span_write_transposed_fn f) : span_write_t(f) {}
    constexpr Slot(tovan_span_write8_fn f) : span_write8(f) {}
    constexpr Slot(tovan_convert_pixel_fn f) : convert(f) {}
};
// Callers index a table as a plain array of pointers, so slot i must lie exactly i pointers from
// the start.
static_assert(sizeof(Slot) == sizeof(void*));

// An entry not built yet: stops the process like a trap handler, but is a
// function of its own for each family.
template <int Family, class Fn> struct Placeholder;
// Splits the pointer type into result and parameters so that entry has exactly the signature of
// the slot it fills. Another kind of type finds only the undefined primary template and does not
// compile.
template <int Family, class R, class... A> struct Placeholder<Family, R (*)(A...)> {
    [[noreturn]] __attribute__((noinline)) static R entry(A...) {
        // The instruction does not use the operand. It makes the statement differ per family, so
        // that the compiler does not see equal bodies it could merge.
        __asm__ volatile("ud2" ::"i"(Family));
        // Tells the compiler that control ends at the trap, so no value of type R has to be
        // returned.
        __builtin_unreachable();
    }
};
template <int Family, class Fn>
constexpr Slot placeholder() { return Slot(Fn(&Placeholder<Family, Fn>::entry)); }

}  // namespace tovan::TOVAN_TIER_NS
