/*
 * tovan_rgba image-access plug-in: the host's contract.
 *
 * Plain C (C99 or later, C++), for GCC and clang, x86-64 and 32-bit x86.
 * Vector arguments use the <immintrin.h> types; a host that calls the AVX10
 * eight-wide entries compiles those calls with AVX enabled for the whole
 * translation unit (-mavx): clang passes 256-bit arguments by the unit's
 * flags, and a function's target("avx") attribute does not change that.
 *
 * A tovan_rgba pixel is 8 bytes: four little-endian 16-bit words R, G, B, A.
 * A float channel is (word - 16384) / 16384.
 */
#ifndef TOVAN_RGBA_H
#define TOVAN_RGBA_H

#include <stddef.h>
#include <stdint.h>
#include <immintrin.h>

#ifdef __cplusplus
extern "C" {
#define TOVAN_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define TOVAN_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

/* ------------------------------------------------------------------ */
/* Image record: built by the host, 16-byte aligned, read-only to us. */

typedef struct ImageRecord {
    int32_t max_index[4];     /* width-1, height-1, depth-1 or layers-1, unused */
    float size[4];            /* width, height, depth or layers, lane 3        */
    int64_t row_pitch;        /* bytes from one row to the next               */
    int64_t slice_pitch;      /* bytes from one slice or layer to the next    */
    void* data;               /* pixel (0, 0, 0)                              */
    const void* constants_a;  /* first constant block                         */
    const void* constants_b;  /* second block; MinusOne lies 16 bytes before  */
}
#if defined(__GNUC__)
__attribute__((aligned(16)))
#endif
ImageRecord;

TOVAN_STATIC_ASSERT(offsetof(ImageRecord, max_index) == 0, "max_index offset");
TOVAN_STATIC_ASSERT(offsetof(ImageRecord, size) == 16, "size offset");
TOVAN_STATIC_ASSERT(offsetof(ImageRecord, row_pitch) == 32, "row_pitch offset");
TOVAN_STATIC_ASSERT(offsetof(ImageRecord, slice_pitch) == 40, "slice_pitch offset");
TOVAN_STATIC_ASSERT(offsetof(ImageRecord, data) == 48, "data offset");
#if defined(__x86_64__)
TOVAN_STATIC_ASSERT(offsetof(ImageRecord, constants_a) == 56, "constants_a offset");
TOVAN_STATIC_ASSERT(offsetof(ImageRecord, constants_b) == 64, "constants_b offset");
TOVAN_STATIC_ASSERT(sizeof(ImageRecord) == 80, "record size");
#elif defined(__i386__)
TOVAN_STATIC_ASSERT(offsetof(ImageRecord, constants_a) == 52, "constants_a offset");
TOVAN_STATIC_ASSERT(offsetof(ImageRecord, constants_b) == 56, "constants_b offset");
TOVAN_STATIC_ASSERT(sizeof(ImageRecord) == 64, "record size");
#else
#error "tovan_rgba is built for x86-64 and 32-bit x86 only"
#endif

/* ------------------------------------------------------------------ */
/* Constant blocks: 16-byte entries (four equal 32-bit lanes unless noted)
 * at fixed byte offsets from the pointers in the record. */

/* through constants_a */
#define TOVAN_CA_HALF            0x30    /* 0.5f        0x3F000000           */
#define TOVAN_CA_ONE             0x60    /* 1.0f        0x3F800000           */
#define TOVAN_CA_INTEGRAL_LIMIT  0x70    /* T, 2^23 <= T <= 2^31 (float)     */
#define TOVAN_CA_LANE_INDICES    0xC0    /* int32 0, 1, 2, 3                 */
#define TOVAN_CA_HIGH_WORD_MASK  0xD0    /* 0xFFFF0000                       */
#define TOVAN_CA_FOUR            0x100   /* 4.0f        0x40800000           */
#define TOVAN_CA_MIN_BYTES       0x110   /* bytes the entries above span     */

/* through constants_b (MinusOne lies before the pointer) */
#define TOVAN_CB_MINUS_ONE       (-0x10) /* -1.0f       0xBF800000           */
#define TOVAN_CB_LOW_WORD_MASK   0x60    /* 0x0000FFFF                       */
#define TOVAN_CB_HALF_RANGE_BIAS 0x80    /* int32 32768                      */
#define TOVAN_CB_WORD_SIGN_FLIP  0x90    /* 0x80008000                       */
#define TOVAN_CB_ABS_MASK        0xA0    /* 0x7FFFFFFF                       */
#define TOVAN_CB_MIN_BYTES_AFTER 0xB0    /* bytes needed after the pointer   */

#define TOVAN_VALUE_HALF            0x3F000000u
#define TOVAN_VALUE_ONE             0x3F800000u
#define TOVAN_VALUE_INTEGRAL_LIMIT_MIN 0x4B000000u /* 8388608.0f    */
#define TOVAN_VALUE_INTEGRAL_LIMIT_MAX 0x4F000000u /* 2147483648.0f */
#define TOVAN_VALUE_HIGH_WORD_MASK  0xFFFF0000u
#define TOVAN_VALUE_FOUR            0x40800000u
#define TOVAN_VALUE_MINUS_ONE       0xBF800000u
#define TOVAN_VALUE_LOW_WORD_MASK   0x0000FFFFu
#define TOVAN_VALUE_HALF_RANGE_BIAS 0x00008000u
#define TOVAN_VALUE_WORD_SIGN_FLIP  0x80008000u
#define TOVAN_VALUE_ABS_MASK        0x7FFFFFFFu

/* ------------------------------------------------------------------ */
/* Sampler value: the index of an entry inside a 256-slot block. */

#define TOVAN_ADDRESS_NONE            0
#define TOVAN_ADDRESS_CLAMP           1   /* clamp to border */
#define TOVAN_ADDRESS_CLAMP_EDGE      2
#define TOVAN_ADDRESS_REPEAT          3
#define TOVAN_ADDRESS_MIRRORED_REPEAT 4
#define TOVAN_FILTER_NEAREST          0
#define TOVAN_FILTER_LINEAR           1

#define TOVAN_SAMPLER_ADDRESS_MODE(v)   ((unsigned)(v) & 7u)
#define TOVAN_SAMPLER_NORMALIZED(v)     (((unsigned)(v) >> 3) & 1u)
#define TOVAN_SAMPLER_FILTER_MODE(v)    (((unsigned)(v) >> 4) & 3u)
#define TOVAN_SAMPLER_MIP_MODE(v)       (((unsigned)(v) >> 6) & 3u)
#define TOVAN_SAMPLER_VALUE(address, normalized, filter) \
    ((unsigned)(address) | ((unsigned)(normalized) << 3) | ((unsigned)(filter) << 4))

/* ------------------------------------------------------------------ */
/* Entry signatures. */

/* Four-wide result: plain = four RGBA pixels, transposed = R, G, B, A planes. */
typedef struct QuadSample { __m128 v[4]; } QuadSample;

/* Eight-wide result: plain = eight RGBA pixels in order, transposed = four
 * planes of eight floats. */
typedef struct
#if defined(__GNUC__)
__attribute__((aligned(32)))
#endif
OctSample { float f[32]; } OctSample;

/* Eight float lanes passed by value to the SSE41 and SSE3 eight-wide entries. */
typedef struct Float8 { float lane[8]; } Float8;

typedef __m128  (*tovan_read_ff_fn)(const ImageRecord* image, __m128 coord);
typedef __m128  (*tovan_read_fi_fn)(const ImageRecord* image, __m128i coord);
typedef __m128i (*tovan_read_int_fi_fn)(const ImageRecord* image, __m128i coord); /* ii, ui */
typedef __m128i (*tovan_read_int_ff_fn)(const ImageRecord* image, __m128 coord);  /* if, uf */

typedef QuadSample (*tovan_read4_fn)(const ImageRecord* image, __m128 x, __m128 y);
typedef QuadSample (*tovan_read4_3d_fn)(const ImageRecord* image, __m128 x, __m128 y, __m128 z);
typedef OctSample (*tovan_read8_avx_fn)(const ImageRecord* image, __m256 x, __m256 y);
typedef OctSample (*tovan_read8_sse_fn)(const ImageRecord* image, Float8 x, Float8 y);

/* Span reads write (count + 3) / 4 whole groups of four elements: 64 bytes a
 * group to dst, or 16 bytes a group to each plane; every destination is
 * 16-byte aligned.  A destination is working storage of the call: some paths
 * store a partial result and read it back, so it must be readable, must not
 * overlap the image or another destination (the four planes are distinct),
 * and nobody else may write it during the call. */
typedef int32_t (*tovan_span_read_fn)(const ImageRecord* image, int32_t start, size_t count,
                                      float* dst, __m128 origin, __m128 step);
typedef int32_t (*tovan_span_read_transposed_fn)(const ImageRecord* image, int32_t start,
                                                 size_t count, float* dst_r, float* dst_g,
                                                 float* dst_b, float* dst_a, __m128 origin,
                                                 __m128 step);

typedef void (*tovan_write_f_fn)(const ImageRecord* image, __m128 colour, __m128i position);
typedef void (*tovan_write_int_fn)(const ImageRecord* image, __m128i colour, __m128i position);
typedef void (*tovan_write4_fn)(const ImageRecord* image, __m128 c0, __m128 c1, __m128 c2,
                                __m128 c3, __m128i position);
typedef void (*tovan_write8_avx_fn)(const ImageRecord* image, __m256 c0, __m256 c1, __m256 c2,
                                    __m256 c3, __m128i position);
typedef void (*tovan_write8_sse_fn)(const ImageRecord* image, Float8 c0, Float8 c1, Float8 c2,
                                    Float8 c3, __m128i position);
typedef int32_t (*tovan_span_write_fn)(const ImageRecord* image, intptr_t x, intptr_t y,
                                       size_t count, const float* src);
typedef int32_t (*tovan_span_write_transposed_fn)(const ImageRecord* image, intptr_t x,
                                                  intptr_t y, size_t count, const float* src_r,
                                                  const float* src_g, const float* src_b,
                                                  const float* src_a);
typedef int32_t (*tovan_span_write8_fn)(void);
typedef void (*tovan_convert_pixel_fn)(const float* colour, void* pixel);

/* A table slot: cast to the signature of the entry it holds. */
typedef void (*tovan_entry)(void);

/* ------------------------------------------------------------------ */
/* Tables. */

#define TOVAN_PLAIN_TABLE_SLOTS      1027
#define TOVAN_TRANSPOSED_TABLE_SLOTS 6155

#define TOVAN_TABLE_AVX10             "__FunctionTable_AVX10"
#define TOVAN_TABLE_SSE41             "__FunctionTable_SSE41"
#define TOVAN_TABLE_SSE3              "__FunctionTable_SSE3"
#define TOVAN_TABLE_TRANSPOSED_AVX10  "__FunctionTableTransposed_AVX10"
#define TOVAN_TABLE_TRANSPOSED_SSE41  "__FunctionTableTransposed_SSE41"
#define TOVAN_TABLE_TRANSPOSED_SSE3   "__FunctionTableTransposed_SSE3"

#ifndef TOVAN_BUILDING_LIBRARY
extern const tovan_entry __FunctionTable_AVX10[TOVAN_PLAIN_TABLE_SLOTS];
extern const tovan_entry __FunctionTable_SSE41[TOVAN_PLAIN_TABLE_SLOTS];
extern const tovan_entry __FunctionTable_SSE3[TOVAN_PLAIN_TABLE_SLOTS];
extern const tovan_entry __FunctionTableTransposed_AVX10[TOVAN_TRANSPOSED_TABLE_SLOTS];
extern const tovan_entry __FunctionTableTransposed_SSE41[TOVAN_TRANSPOSED_TABLE_SLOTS];
extern const tovan_entry __FunctionTableTransposed_SSE3[TOVAN_TRANSPOSED_TABLE_SLOTS];
#endif

/* plain table */
#define TOVAN_PLAIN_READ4_2D_FF        0     /* + sampler value */
#define TOVAN_PLAIN_READ4_3D_FF        256
#define TOVAN_PLAIN_WRITE4_2D_FI       512
#define TOVAN_PLAIN_READ_ARRAY_2D_FF   513
#define TOVAN_PLAIN_WRITE_ARRAY_2D_FI  769
#define TOVAN_PLAIN_READ8_2D_FF        770
#define TOVAN_PLAIN_WRITE8_2D_FI       1026

/* transposed table */
#define TOVAN_T_READ_1D_FF          0
#define TOVAN_T_READ_2D_FI          256
#define TOVAN_T_READ_2D_FF          512
#define TOVAN_T_READ4_2D_FF         768
#define TOVAN_T_READ_3D_FI          1024
#define TOVAN_T_READ_3D_FF          1280
#define TOVAN_T_READ4_3D_FF         1536
#define TOVAN_T_READ_1D_ARR_FF      1792
#define TOVAN_T_READ_2D_ARR_FI      2048
#define TOVAN_T_READ_2D_ARR_FF      2304
#define TOVAN_T_WRITE_2D_FI         2560
#define TOVAN_T_WRITE4_2D_FI        2561
#define TOVAN_T_WRITE_3D_FI         2562
#define TOVAN_T_READ_ARRAY_2D_FF    2563
#define TOVAN_T_WRITE_ARRAY_2D_FI   2819
#define TOVAN_T_READ_2D_II          2820
#define TOVAN_T_READ_2D_IF          3076
#define TOVAN_T_READ_3D_II          3332
#define TOVAN_T_READ_3D_IF          3588
#define TOVAN_T_READ_2D_ARR_II      3844
#define TOVAN_T_READ_2D_ARR_IF      4100
#define TOVAN_T_WRITE_2D_II         4356
#define TOVAN_T_WRITE_3D_II         4357
#define TOVAN_T_READ_2D_UI          4358
#define TOVAN_T_READ_2D_UF          4614
#define TOVAN_T_READ_3D_UI          4870
#define TOVAN_T_READ_3D_UF          5126
#define TOVAN_T_READ_2D_ARR_UI      5382
#define TOVAN_T_READ_2D_ARR_UF      5638
#define TOVAN_T_WRITE_2D_UI         5894
#define TOVAN_T_WRITE_3D_UI         5895
#define TOVAN_T_CONVERT_PIXEL       5896
#define TOVAN_T_READ8_2D_FF         5897
#define TOVAN_T_WRITE8_2D_FI        6153
#define TOVAN_T_WRITE8_ARRAY_2D_FI  6154

#ifdef __cplusplus
}
#endif

#endif /* TOVAN_RGBA_H */
