// The host's image record and constant blocks, and the two ways of forming a
// pixel address.
#pragma once

#define TOVAN_BUILDING_LIBRARY 1
#include "tovan_rgba.h"
#include "tier/tier.h"

#include <cstddef>
#include <cstdint>

namespace tovan::TOVAN_TIER_NS {

inline constexpr int kPixelBytes = 8;

TOVAN_INLINE I4 max_index(const ImageRecord* r) {
    return _mm_load_si128(reinterpret_cast<const I4*>(r->max_index));
}
TOVAN_INLINE F4 extent(const ImageRecord* r) { return _mm_load_ps(r->size); }
TOVAN_INLINE char* pixels(const ImageRecord* r) { return static_cast<char*>(r->data); }

// one 16-byte entry of a constant block, read as a whole aligned vector
TOVAN_INLINE F4 constant_a(const ImageRecord* r, int offset) {
    return _mm_load_ps(reinterpret_cast<const float*>(static_cast<const char*>(r->constants_a) + offset));
}
TOVAN_INLINE F4 constant_b(const ImageRecord* r, int offset) {
    return _mm_load_ps(reinterpret_cast<const float*>(static_cast<const char*>(r->constants_b) + offset));
}
TOVAN_INLINE I4 constant_a_i(const ImageRecord* r, int offset) { return as_int(constant_a(r, offset)); }
TOVAN_INLINE I4 constant_b_i(const ImageRecord* r, int offset) { return as_int(constant_b(r, offset)); }

// Signed form: sign-extended indices times the full pitch.  In the 32-bit
// build only the low 32 bits of the pitches take part, in 32-bit arithmetic.
TOVAN_INLINE intptr_t row_offset_signed(const ImageRecord* r, int32_t y) {
    return intptr_t(y) * intptr_t(r->row_pitch);
}
TOVAN_INLINE intptr_t slice_offset_signed(const ImageRecord* r, int32_t z) {
    return intptr_t(z) * intptr_t(r->slice_pitch);
}
TOVAN_INLINE intptr_t column_offset(int32_t x) { return intptr_t(x) * kPixelBytes; }

TOVAN_INLINE char* address_signed(const ImageRecord* r, int32_t x, int32_t y) {
    return pixels(r) + row_offset_signed(r, y) + column_offset(x);
}
TOVAN_INLINE char* address_signed(const ImageRecord* r, int32_t x, int32_t y, int32_t z) {
    return pixels(r) + slice_offset_signed(r, z) + row_offset_signed(r, y) + column_offset(x);
}

// Unsigned 32-bit form: the row (slice, layer) index and the low 32 bits of
// the pitch as unsigned numbers, multiplied to a 64-bit product.  An address
// of this form wraps modulo the address width (2^32 in the 32-bit build), so
// it is summed as an integer and made a pointer once.
TOVAN_INLINE uintptr_t row_offset_unsigned(const ImageRecord* r, int32_t y) {
    return uintptr_t(uint64_t(uint32_t(y)) * uint64_t(uint32_t(r->row_pitch)));
}
TOVAN_INLINE uintptr_t slice_offset_unsigned(const ImageRecord* r, int32_t z) {
    return uintptr_t(uint64_t(uint32_t(z)) * uint64_t(uint32_t(r->slice_pitch)));
}
TOVAN_INLINE uintptr_t pixels_address(const ImageRecord* r) { return reinterpret_cast<uintptr_t>(r->data); }
TOVAN_INLINE char* pointer_at(uintptr_t address) { return reinterpret_cast<char*>(address); }
// the offsets summed on their own and the pixel address added last, in the
// order of a pointer sum
TOVAN_INLINE uintptr_t texel_address_unsigned(const ImageRecord* r, int32_t x, int32_t y) {
    return pixels_address(r) + __builtin_assoc_barrier(row_offset_unsigned(r, y) + uintptr_t(column_offset(x)));
}
TOVAN_INLINE uintptr_t texel_address_unsigned(const ImageRecord* r, int32_t x, int32_t y, int32_t z) {
    return pixels_address(r) +
           __builtin_assoc_barrier(slice_offset_unsigned(r, z) + row_offset_unsigned(r, y) + uintptr_t(column_offset(x)));
}
TOVAN_INLINE char* address_unsigned(const ImageRecord* r, int32_t x, int32_t y) {
    return pointer_at(texel_address_unsigned(r, x, y));
}
TOVAN_INLINE char* address_unsigned(const ImageRecord* r, int32_t x, int32_t y, int32_t z) {
    return pointer_at(texel_address_unsigned(r, x, y, z));
}

// The eight float lanes of an eight-wide argument: a 256-bit vector on
// AVX10, a Float8 in memory on the other tiers, whose halves are loaded
// unaligned (the caller aligns the struct to no more than 8 bytes).
#if defined(TOVAN_TIER_AVX10)
using Lanes8 = __m256;
TOVAN_INLINE F4 low_half(__m256 v) { return _mm256_castps256_ps128(v); }
TOVAN_INLINE F4 high_half(__m256 v) { return _mm256_extractf128_ps(v, 1); }
#else
using Lanes8 = Float8;
TOVAN_INLINE F4 low_half(const Float8& v) { return _mm_loadu_ps(v.lane); }
TOVAN_INLINE F4 high_half(const Float8& v) { return _mm_loadu_ps(v.lane + 4); }
#endif

// lanes of integer vectors
TOVAN_INLINE int32_t lane0(I4 v) { return _mm_cvtsi128_si32(v); }
template <int K>
TOVAN_INLINE int32_t lane(I4 v) {
    if constexpr (K == 0) return _mm_cvtsi128_si32(v);
    else return _mm_cvtsi128_si32(_mm_shuffle_epi32(v, _MM_SHUFFLE(K, K, K, K)));
}

}  // namespace tovan::TOVAN_TIER_NS
