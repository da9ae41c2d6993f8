// Every write and the pixel conversion.  No write tests or clamps its
// position: the caller keeps every written pixel inside the image.
#pragma once

#include "pixel/codec.h"

namespace tovan::TOVAN_TIER_NS {

// entries: out of line, one copy per tier (inline only for the one-definition rule)
#define TOVAN_ENTRY inline __attribute__((noinline))

// ---- single pixels ----------------------------------------------------------
// position lanes: x, y (2D), z (3D); the rest are not read

template <bool ThreeD>
TOVAN_INLINE char* write_address(const ImageRecord* image, I4 position) {
    if constexpr (ThreeD)
        return address_signed(image, lane0(position), lane<1>(position), lane<2>(position));
    else
        return address_signed(image, lane0(position), lane<1>(position));
}

template <bool ThreeD>
TOVAN_ENTRY void write_fi(const ImageRecord* image, F4 colour, I4 position) {
    store_pixel(write_address<ThreeD>(image, position), encode_pixel(colour));
}
template <bool ThreeD>
TOVAN_ENTRY void write_ii(const ImageRecord* image, I4 colour, I4 position) {
    store_pixel(write_address<ThreeD>(image, position), encode_signed(colour));
}
template <bool ThreeD>
TOVAN_ENTRY void write_ui(const ImageRecord* image, I4 colour, I4 position) {
    store_pixel(write_address<ThreeD>(image, position), encode_unsigned(image, colour));
}

// one float colour into 8 bytes; neither pointer needs any alignment
TOVAN_ENTRY void convert_pixel(const float* colour, void* pixel) {
    store_pixel(pixel, encode_pixel(_mm_loadu_ps(colour)));
}

// ---- four and eight pixels of one row -----------------------------------------
// plain: argument k is pixel k (RGBA); transposed: the arguments are the
// channels R, G, B, A with lane k = pixel k.

// four encoded pixels from p on: two unaligned 16-byte stores, no branch
TOVAN_INLINE void store_group(char* p, PixelPair2 px) {
    store16(p, px.lo);
    store16(p + 16, px.hi);
}

template <bool Transposed>
TOVAN_ENTRY void write4(const ImageRecord* image, F4 c0, F4 c1, F4 c2, F4 c3, I4 position) {
    store_group(write_address<false>(image, position), QuadEncoder<Transposed>(image)(c0, c1, c2, c3));
}

// pixels 4-7 start at x + 4, a 32-bit addition to lane 0
TOVAN_INLINE I4 four_columns_on(I4 position) {
    return _mm_add_epi32(position, _mm_setr_epi32(4, 0, 0, 0));
}

// Eight pixels as two groups of four: pixels 0-3 at (x, y), then 4-7 at
// (x + 4, y), stored in the order 0-1, 2-3, 4-5, 6-7.
template <bool Transposed>
TOVAN_INLINE void write_two_groups(const ImageRecord* image, F4 a0, F4 a1, F4 a2, F4 a3, F4 b0,
                                   F4 b1, F4 b2, F4 b3, I4 position) {
#if TOVAN_SSE41
    const QuadEncoder<Transposed> encode(image);
    PixelPair2 first = encode(a0, a1, a2, a3);
    PixelPair2 second = encode(b0, b1, b2, b3);
    store_group(write_address<false>(image, position), first);
    store_group(write_address<false>(image, four_columns_on(position)), second);
#else
    // SSE3: two calls of the four-pixel write
    write4<Transposed>(image, a0, a1, a2, a3, position);
    write4<Transposed>(image, b0, b1, b2, b3, four_columns_on(position));
#endif
}

// plain: argument k holds pixel k in lanes 0-3 and pixel k + 4 in lanes 4-7;
// transposed: lane k of each channel is pixel k
using Colour8 = Lanes8;

template <bool Transposed>
TOVAN_ENTRY void write8(const ImageRecord* image, Colour8 c0, Colour8 c1, Colour8 c2, Colour8 c3,
                        I4 position) {
    write_two_groups<Transposed>(image, low_half(c0), low_half(c1), low_half(c2), low_half(c3),
                                 high_half(c0), high_half(c1), high_half(c2), high_half(c3),
                                 position);
}

// ---- runs of one row --------------------------------------------------------------
// Single-pixel steps until the destination is 16-byte aligned (none when the
// start is not 8-byte aligned: then every pixel is written singly), groups of
// four with two aligned 16-byte stores, then the last 0 to 3 pixels singly.

struct PlainSource {
    const float* src;  // count RGBA float4s, 16-byte aligned
    TOVAN_INLINE F4 pixel(size_t i) const { return _mm_load_ps(src + 4 * i); }
    TOVAN_INLINE PixelPair2 group(const QuadEncoder<false>& encode, size_t i) const {
        return encode(pixel(i), pixel(i + 1), pixel(i + 2), pixel(i + 3));
    }
};

struct PlanarSource {
    const float *r, *g, *b, *a;  // count floats each
    TOVAN_INLINE F4 pixel(size_t i) const { return _mm_setr_ps(r[i], g[i], b[i], a[i]); }
    // after a single first step the planes are read 4 bytes past a boundary
    TOVAN_INLINE PixelPair2 group(const QuadEncoder<true>& encode, size_t i) const {
        return encode(_mm_loadu_ps(r + i), _mm_loadu_ps(g + i), _mm_loadu_ps(b + i),
                      _mm_loadu_ps(a + i));
    }
};

template <bool Transposed, class Source>
TOVAN_INLINE int32_t write_run(const ImageRecord* image, intptr_t x, intptr_t y, size_t count,
                               const Source& src) {
    char* p = pixels(image) + y * intptr_t(image->row_pitch) + x * kPixelBytes;
    size_t i = 0;
    while (i < count && (reinterpret_cast<uintptr_t>(p) & 15) != 0) {
        store_pixel(p, encode_pixel(src.pixel(i)));
        p += kPixelBytes;
        ++i;
    }
    if (i + 4 <= count) {
        const QuadEncoder<Transposed> encode(image);
        for (; i + 4 <= count; i += 4) {
            PixelPair2 px = src.group(encode, i);
            _mm_store_si128(reinterpret_cast<I4*>(p), px.lo);
            _mm_store_si128(reinterpret_cast<I4*>(p + 16), px.hi);
            p += 4 * kPixelBytes;
        }
    }
    for (; i < count; ++i) {
        store_pixel(p, encode_pixel(src.pixel(i)));
        p += kPixelBytes;
    }
    return 1;
}

TOVAN_ENTRY int32_t write_array(const ImageRecord* image, intptr_t x, intptr_t y, size_t count,
                                const float* src) {
    return write_run<false>(image, x, y, count, PlainSource{src});
}
TOVAN_ENTRY int32_t write_array_transposed(const ImageRecord* image, intptr_t x, intptr_t y,
                                           size_t count, const float* src_r, const float* src_g,
                                           const float* src_b, const float* src_a) {
    return write_run<true>(image, x, y, count, PlanarSource{src_r, src_g, src_b, src_a});
}

// The eight-wide span write reads nothing, writes nothing and returns 1.  The
// plain build stands in no table; it is kept all the same.
TOVAN_ENTRY int32_t write8_array_transposed() { return 1; }
__attribute__((used, retain)) TOVAN_ENTRY int32_t write8_array() { return 1; }

#undef TOVAN_ENTRY

}  // namespace tovan::TOVAN_TIER_NS
