/* Callers of every entry signature but the AVX10 eight-wide ones (see calls.h). */
#include "abi/calls.h"

#include <string.h>

/* Calls table entries from plain C arrays, one function per entry signature. Each casts
   table[slot] to the signature, loads small array arguments into vectors, makes the call and
   copies a vector result back out. These loads and stores are unaligned, so such arrays need no
   special alignment, while span buffers go to the entry as they are. Nothing checks that the slot
   holds an entry of the signature used, so the caller must pair them correctly. */
void ABI_FN(read_ff)(const tovan_entry* table, int slot, const ImageRecord* image, const float coord[4],
                     float out[4]) {
    _mm_storeu_ps(out, ((tovan_read_ff_fn)table[slot])(image, _mm_loadu_ps(coord)));
}

/* The coordinates travel as an integer vector, without conversion to float. */
void ABI_FN(read_fi)(const tovan_entry* table, int slot, const ImageRecord* image, const int32_t coord[4],
                     float out[4]) {
    _mm_storeu_ps(out, ((tovan_read_fi_fn)table[slot])(image, _mm_loadu_si128((const __m128i*)coord)));
}

/* The result comes back as an integer vector, and its 32-bit lanes are stored with their bits
   unchanged. */
void ABI_FN(read_int_fi)(const tovan_entry* table, int slot, const ImageRecord* image, const int32_t coord[4],
                         int32_t out[4]) {
    _mm_storeu_si128((__m128i*)out,
                     ((tovan_read_int_fi_fn)table[slot])(image, _mm_loadu_si128((const __m128i*)coord)));
}

void ABI_FN(read_int_ff)(const tovan_entry* table, int slot, const ImageRecord* image, const float coord[4],
                         int32_t out[4]) {
    _mm_storeu_si128((__m128i*)out, ((tovan_read_int_ff_fn)table[slot])(image, _mm_loadu_ps(coord)));
}

/* x and y each hold one coordinate per lane, so lane i of both together describes point i. */
void ABI_FN(read4)(const tovan_entry* table, int slot, const ImageRecord* image, const float x[4],
                   const float y[4], float out[16]) {
    QuadSample q = ((tovan_read4_fn)table[slot])(image, _mm_loadu_ps(x), _mm_loadu_ps(y));
    /* Vector i fills out[4 i] to out[4 i + 3]; v[2], for example, goes to out[8] to out[11]. */
    for (int i = 0; i < 4; ++i) _mm_storeu_ps(out + 4 * i, q.v[i]);
}

void ABI_FN(read4_3d)(const tovan_entry* table, int slot, const ImageRecord* image, const float x[4],
                      const float y[4], const float z[4], float out[16]) {
    QuadSample q = ((tovan_read4_3d_fn)table[slot])(image, _mm_loadu_ps(x), _mm_loadu_ps(y), _mm_loadu_ps(z));
    for (int i = 0; i < 4; ++i) _mm_storeu_ps(out + 4 * i, q.v[i]);
}

/* The eight-wide signature without AVX passes its coordinates as Float8 structs, so the arrays are
   copied into structs first. */
void ABI_FN(read8_sse)(const tovan_entry* table, int slot, const ImageRecord* image, const float x[8],
                       const float y[8], float out[32]) {
    Float8 fx, fy;
    /* The size is taken from the struct's array because x is a pointer inside the function, and
       sizeof x would give the pointer's size. */
    memcpy(fx.lane, x, sizeof fx.lane);
    memcpy(fy.lane, y, sizeof fy.lane);
    OctSample o = ((tovan_read8_sse_fn)table[slot])(image, fx, fy);
    memcpy(out, o.f, sizeof o.f);
}

/* dst is handed on without a local copy, so its alignment matters to the entry: SpanDest stores
   whole groups with _mm_store_ps, which needs a multiple of 16. The entry's int32_t result is
   returned unchanged. */
int32_t ABI_FN(span_read)(const tovan_entry* table, int slot, const ImageRecord* image, int32_t start,
                          size_t count, float* dst, const float origin[4], const float step[4]) {
    return ((tovan_span_read_fn)table[slot])(image, start, count, dst, _mm_loadu_ps(origin), _mm_loadu_ps(step));
}

/* Takes one pointer per channel, and the alignment rule for dst applies to each of the four. */
int32_t ABI_FN(span_read_transposed)(const tovan_entry* table, int slot, const ImageRecord* image, int32_t start,
                                     size_t count, float* dst_r, float* dst_g, float* dst_b, float* dst_a,
                                     const float origin[4], const float step[4]) {
    return ((tovan_span_read_transposed_fn)table[slot])(image, start, count, dst_r, dst_g, dst_b, dst_a,
                                                        _mm_loadu_ps(origin), _mm_loadu_ps(step));
}

/* There is no result to copy back; the colour is passed before the position. */
void ABI_FN(write_f)(const tovan_entry* table, int slot, const ImageRecord* image, const float colour[4],
                     const int32_t position[4]) {
    ((tovan_write_f_fn)table[slot])(image, _mm_loadu_ps(colour), _mm_loadu_si128((const __m128i*)position));
}

/* Both arguments are integer vectors here, so swapping them would still compile. */
void ABI_FN(write_int)(const tovan_entry* table, int slot, const ImageRecord* image, const int32_t colour[4],
                       const int32_t position[4]) {
    ((tovan_write_int_fn)table[slot])(image, _mm_loadu_si128((const __m128i*)colour),
                                      _mm_loadu_si128((const __m128i*)position));
}

/* The 16 floats become four vectors, the second starting at colours[4]. A single position vector
   serves all four. */
void ABI_FN(write4)(const tovan_entry* table, int slot, const ImageRecord* image, const float colours[16],
                    const int32_t position[4]) {
    ((tovan_write4_fn)table[slot])(image, _mm_loadu_ps(colours), _mm_loadu_ps(colours + 4),
                                   _mm_loadu_ps(colours + 8), _mm_loadu_ps(colours + 12),
                                   _mm_loadu_si128((const __m128i*)position));
}

void ABI_FN(write8_sse)(const tovan_entry* table, int slot, const ImageRecord* image, const float colours[32],
                        const int32_t position[4]) {
    Float8 c[4];
    /* One copy fills all four structs in order, which relies on Float8 being exactly eight floats:
       c[1] then starts at colours[8] and c[3] at colours[24]. */
    memcpy(c, colours, sizeof c);
    ((tovan_write8_sse_fn)table[slot])(image, c[0], c[1], c[2], c[3], _mm_loadu_si128((const __m128i*)position));
}

/* The position is two pointer-sized integers here instead of a vector, and src reaches the entry
   uncopied. */
int32_t ABI_FN(span_write)(const tovan_entry* table, int slot, const ImageRecord* image, intptr_t x, intptr_t y,
                           size_t count, const float* src) {
    return ((tovan_span_write_fn)table[slot])(image, x, y, count, src);
}

/* Same call shape as span_write, but the source is four separate channel arrays. */
int32_t ABI_FN(span_write_transposed)(const tovan_entry* table, int slot, const ImageRecord* image, intptr_t x,
                                      intptr_t y, size_t count, const float* src_r, const float* src_g,
                                      const float* src_b, const float* src_a) {
    return ((tovan_span_write_transposed_fn)table[slot])(image, x, y, count, src_r, src_g, src_b, src_a);
}

/* The entry is called without arguments, so its int32_t result is all that a caller gets to see. */
int32_t ABI_FN(span_write8)(const tovan_entry* table, int slot) {
    return ((tovan_span_write8_fn)table[slot])();
}

/* Takes no image record. Both pointers go straight to the entry, so colour is not loaded into a
   vector first, and pixel must have room for whatever the entry writes. */
void ABI_FN(convert_pixel)(const tovan_entry* table, int slot, const float colour[4], void* pixel) {
    ((tovan_convert_pixel_fn)table[slot])(colour, pixel);
}
