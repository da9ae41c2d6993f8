/*
 * Callers of every entry signature, through the public header's typedefs.
 * The same source is compiled by more than one compiler, each build with its
 * own name prefix (ABI_PREFIX), so that one test can compare how each
 * compiler's calls reach the library.  Inputs and outputs are plain arrays:
 * what is compared is bytes, never registers.
 *
 * No include guard: a caller includes this once per prefix.
 */
#include "tovan_rgba.h"

#define ABI_CAT2(a, b) a##b
#define ABI_CAT(a, b) ABI_CAT2(a, b)
#define ABI_FN(name) ABI_CAT(ABI_PREFIX, name)

/* single-pixel reads: one coordinate vector in, one vector out */
void ABI_FN(read_ff)(const tovan_entry* table, int slot, const ImageRecord* image, const float coord[4],
                     float out[4]);
void ABI_FN(read_fi)(const tovan_entry* table, int slot, const ImageRecord* image, const int32_t coord[4],
                     float out[4]);
void ABI_FN(read_int_fi)(const tovan_entry* table, int slot, const ImageRecord* image, const int32_t coord[4],
                         int32_t out[4]);
void ABI_FN(read_int_ff)(const tovan_entry* table, int slot, const ImageRecord* image, const float coord[4],
                         int32_t out[4]);

/* four- and eight-wide reads: one vector per axis in, a struct out */
void ABI_FN(read4)(const tovan_entry* table, int slot, const ImageRecord* image, const float x[4],
                   const float y[4], float out[16]);
void ABI_FN(read4_3d)(const tovan_entry* table, int slot, const ImageRecord* image, const float x[4],
                      const float y[4], const float z[4], float out[16]);
void ABI_FN(read8_avx)(const tovan_entry* table, int slot, const ImageRecord* image, const float x[8],
                       const float y[8], float out[32]);
void ABI_FN(read8_sse)(const tovan_entry* table, int slot, const ImageRecord* image, const float x[8],
                       const float y[8], float out[32]);

/* span reads */
int32_t ABI_FN(span_read)(const tovan_entry* table, int slot, const ImageRecord* image, int32_t start,
                          size_t count, float* dst, const float origin[4], const float step[4]);
int32_t ABI_FN(span_read_transposed)(const tovan_entry* table, int slot, const ImageRecord* image, int32_t start,
                                     size_t count, float* dst_r, float* dst_g, float* dst_b, float* dst_a,
                                     const float origin[4], const float step[4]);

/* writes: colours as arrays of four floats (or ints) per pixel or plane */
void ABI_FN(write_f)(const tovan_entry* table, int slot, const ImageRecord* image, const float colour[4],
                     const int32_t position[4]);
void ABI_FN(write_int)(const tovan_entry* table, int slot, const ImageRecord* image, const int32_t colour[4],
                       const int32_t position[4]);
void ABI_FN(write4)(const tovan_entry* table, int slot, const ImageRecord* image, const float colours[16],
                    const int32_t position[4]);
void ABI_FN(write8_avx)(const tovan_entry* table, int slot, const ImageRecord* image, const float colours[32],
                        const int32_t position[4]);
void ABI_FN(write8_sse)(const tovan_entry* table, int slot, const ImageRecord* image, const float colours[32],
                        const int32_t position[4]);
int32_t ABI_FN(span_write)(const tovan_entry* table, int slot, const ImageRecord* image, intptr_t x, intptr_t y,
                           size_t count, const float* src);
int32_t ABI_FN(span_write_transposed)(const tovan_entry* table, int slot, const ImageRecord* image, intptr_t x,
                                      intptr_t y, size_t count, const float* src_r, const float* src_g,
                                      const float* src_b, const float* src_a);
int32_t ABI_FN(span_write8)(const tovan_entry* table, int slot);
void ABI_FN(convert_pixel)(const tovan_entry* table, int slot, const float colour[4], void* pixel);
