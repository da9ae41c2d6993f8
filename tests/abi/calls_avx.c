/* Callers of the AVX10 eight-wide entries, whose 256-bit vector arguments
 * need AVX enabled for the whole translation unit: clang decides how such
 * arguments travel from the unit's flags, not from a function's target
 * attribute (see calls.h). */
#include "abi/calls.h"

#include <string.h>

#ifndef __AVX__
#error "compile with -mavx"
#endif

void ABI_FN(read8_avx)(const tovan_entry* table, int slot, const ImageRecord* image, const float x[8],
                       const float y[8], float out[32]) {
    OctSample o = ((tovan_read8_avx_fn)table[slot])(image, _mm256_loadu_ps(x), _mm256_loadu_ps(y));
    memcpy(out, o.f, sizeof o.f);
}

void ABI_FN(write8_avx)(const tovan_entry* table, int slot, const ImageRecord* image, const float colours[32],
                        const int32_t position[4]) {
    ((tovan_write8_avx_fn)table[slot])(image, _mm256_loadu_ps(colours), _mm256_loadu_ps(colours + 8),
                                       _mm256_loadu_ps(colours + 16), _mm256_loadu_ps(colours + 24),
                                       _mm_loadu_si128((const __m128i*)position));
}
