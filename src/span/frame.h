// Span reads: `count` elements along the line origin + step * index, element
// i at line index start + i, computed and stored in groups of four.  This
// header holds what every span read shares: the call's arguments, the number
// of groups, the float element index, the destination of either layout with
// its group stores, the generic loop over the four-wide read, and the path
// template through which a sampler value takes a fast path of its own.
#pragma once

#include "quad/read4_2d.h"

namespace tovan::TOVAN_TIER_NS::span {

using quad::broadcast;

// ceil(count / 4) in pointer-sized arithmetic: count + 3 wraps for the three
// largest counts, which give no group at all
TOVAN_INLINE size_t group_count(size_t count) { return (count + 3) / 4; }

// One call's arguments.  `groups` is at least 1 by the time a path runs.
struct Span {
    const ImageRecord* image;
    int32_t start;
    size_t count;
    size_t groups;
    F4 origin, step;  // x in lane 0, y in lane 1; lanes 2 and 3 are not read
};

// ---- the float element index ---------------------------------------------------
// Lane k of group 0 holds float(start + k), the sum wrapping in 32 bits; each
// later group adds Four in single precision.  It is never formed again from
// the integer index: it equals the line index while that stays within
// +-2^24 and accumulates rounding beyond.

TOVAN_INLINE F4 first_index(const ImageRecord* r, int32_t start) {
    return to_float(_mm_add_epi32(splat_i(start), constant_a_i(r, TOVAN_CA_LANE_INDICES)));
}
TOVAN_INLINE F4 next_index(const ImageRecord* r, F4 f) { return _mm_add_ps(f, constant_a(r, TOVAN_CA_FOUR)); }

// The coordinates of one axis at index f: origin + step * f, the product
// rounded before the sum.
struct Line {
    F4 ox, oy, dx, dy;
    TOVAN_INLINE explicit Line(const Span& s)
        : ox(broadcast<0>(s.origin)), oy(broadcast<1>(s.origin)), dx(broadcast<0>(s.step)), dy(broadcast<1>(s.step)) {}
    TOVAN_INLINE F4 x(F4 f) const { return _mm_add_ps(ox, _mm_mul_ps(dx, f)); }
    TOVAN_INLINE F4 y(F4 f) const { return _mm_add_ps(oy, _mm_mul_ps(dy, f)); }
};

// ---- destinations ------------------------------------------------------------------
// Plain: one float4 R, G, B, A per element, group g at dst + 16g floats.
// Transposed: four planes R, G, B, A, one float per element, group g at
// plane + 4g floats.  Every destination is 16-byte aligned with room for all
// groups; a group is written with aligned 16-byte stores and nothing else.
//
// The zero and fill loops keep an empty asm on their pointer, so that the
// compiler does not turn them into a call of the C library (the library
// links against none).

template <bool T> struct SpanDest;

template <> struct SpanDest<false> {
    float* dst;

    TOVAN_INLINE float* group(size_t g) const { return dst + 16 * g; }
    // the four samples of group g, R, G, B, A each
    TOVAN_INLINE void store(size_t g, F4 s0, F4 s1, F4 s2, F4 s3) const {
        float* p = group(g);
        _mm_store_ps(p, s0), _mm_store_ps(p + 4, s1), _mm_store_ps(p + 8, s2), _mm_store_ps(p + 12, s3);
    }
    TOVAN_INLINE void store(size_t g, const QuadSample& q) const { store(g, q.v[0], q.v[1], q.v[2], q.v[3]); }
    // groups [g0, g1) with the sample rgba in every element
    TOVAN_INLINE void fill(size_t g0, size_t g1, F4 rgba) const {
        for (float* p = group(g0); p != group(g1); p += 16) {
            __asm__("" : "+r"(p));
            _mm_store_ps(p, rgba), _mm_store_ps(p + 4, rgba), _mm_store_ps(p + 8, rgba), _mm_store_ps(p + 12, rgba);
        }
    }
    TOVAN_INLINE void zero(size_t g0, size_t g1) const { fill(g0, g1, _mm_setzero_ps()); }
};

template <> struct SpanDest<true> {
    float* plane[4];  // R, G, B, A

    TOVAN_INLINE float* group(int c, size_t g) const { return plane[c] + 4 * g; }
    // the four channel vectors of group g, lane k holding element 4g + k
    TOVAN_INLINE void store(size_t g, F4 r, F4 gr, F4 b, F4 a) const {
        _mm_store_ps(group(0, g), r), _mm_store_ps(group(1, g), gr);
        _mm_store_ps(group(2, g), b), _mm_store_ps(group(3, g), a);
    }
    TOVAN_INLINE void store(size_t g, const QuadSample& q) const { store(g, q.v[0], q.v[1], q.v[2], q.v[3]); }
    // groups [g0, g1) with the sample rgba in every element: each channel
    // spread over its plane, the four planes in one pass
    TOVAN_INLINE void fill(size_t g0, size_t g1, F4 rgba) const {
        const F4 vr = broadcast<0>(rgba), vg = broadcast<1>(rgba), vb = broadcast<2>(rgba), va = broadcast<3>(rgba);
        float *r = group(0, g0), *gr = group(1, g0), *b = group(2, g0), *a = group(3, g0);
        for (size_t n = g1 - g0; n != 0; --n, r += 4, gr += 4, b += 4, a += 4) {
            __asm__("" : "+r"(r), "+r"(gr), "+r"(b), "+r"(a));
            _mm_store_ps(r, vr), _mm_store_ps(gr, vg), _mm_store_ps(b, vb), _mm_store_ps(a, va);
        }
    }
    TOVAN_INLINE void zero(size_t g0, size_t g1) const { fill(g0, g1, _mm_setzero_ps()); }
};

// ---- texels ahead ---------------------------------------------------------------------
// Along a slanted line a span crosses a row of the image every few elements,
// and the next span (the next row of a rotated destination, say) meets that
// row again further along: a cache line of the image serves few elements of
// any one span, and the hardware prefetchers do not follow such a walk.  The
// loops over groups therefore touch, before each group, the texel that
// element 0 of the group kAhead groups on reads first (for linear filtering
// also the one below it), so that its lines are on their way when that group
// comes.  The position is walked in 32.32 fixed point from the line's origin
// and step, apart from the float coordinates the groups sample, which it
// follows to a rounding while the line index stays exact in float.  Only
// positions inside the image are touched, none where the line runs outside
// it, and nothing past the span's last group.
//
// A line whose every group moves the same whole number of rows (a zero y
// step among them) is not followed: each load of a group then walks a
// constant stride, which the hardware prefetchers follow, and touching ahead
// costs more than it brings (measured on rotations by 30 degrees, whose y
// step is 0.5, and along rows).
//
// how far v lies from the nearest whole number (|v| below 2^31): how far a
// line's phase on the texel grid moves from one group to the next, given the
// group's step along an axis
TOVAN_INLINE double off_whole(double v) {
    const double e = v - double(int32_t(v < 0.0 ? v - 0.5 : v + 0.5));
    return e < 0.0 ? -e : e;
}

// Eight groups (32 elements) ahead: measured on rotated whole images, 6 to
// 12 give the same times, 4 less, and the first groups of a span, which the
// walk does not cover, stay few.
inline constexpr size_t kAhead = 8;

template <bool Norm, bool Linear>
struct TexelsAhead {
    const char* base = nullptr;
    uintptr_t pitch = 0;
    uint64_t x = 0, y = 0, sx = 0, sy = 0;  // 32.32 fixed point, wrapping
    uint32_t mx = 0, my = 0;
    size_t until = 0;  // the groups before which a texel is touched

    TOVAN_INLINE explicit TexelsAhead(const Span& s) : TexelsAhead(s.image, s.start, s.groups, s.origin, s.step) {}
    TOVAN_INLINE TexelsAhead(const ImageRecord* r, int32_t start, size_t groups, F4 origin, F4 step) {
        if (groups <= kAhead) return;
        const double scale_x = Norm ? double(r->size[0]) : 1.0, scale_y = Norm ? double(r->size[1]) : 1.0;
        const double shift = Linear ? 0.5 : 0.0, first = double(start) + 4.0 * double(kAhead);
        const double dx = double(_mm_cvtss_f32(step)), dy = double(_mm_cvtss_f32(broadcast<1>(step)));
        const double px = (double(_mm_cvtss_f32(origin)) + dx * first) * scale_x - shift;
        const double py = (double(_mm_cvtss_f32(broadcast<1>(origin))) + dy * first) * scale_y - shift;
        const double qx = 4.0 * dx * scale_x, qy = 4.0 * dy * scale_y;
        // a line outside +-2^30 texels, or not finite, is not followed
        const double lim = 1073741824.0;
        if (!(px > -lim && px < lim && py > -lim && py < lim && qx > -lim && qx < lim && qy > -lim && qy < lim))
            return;
        // nor one whose rows advance in step: a group's row step within
        // 1 / groups of a whole number keeps its phase over the span
        if (off_whole(qy) * double(groups) < 1.0) return;
        // v * 2^32 as a wrapping 64-bit integer, from two 32-bit conversions
        // (a 64-bit one would take the x87 unit in the 32-bit build)
        auto fixed = [](double v) TOVAN_INLINE_LAMBDA {
            int32_t whole = int32_t(v);
            if (double(whole) > v) --whole;
            const double frac = (v - double(whole)) * 4294967296.0 - 2147483648.0;  // below 2^31 but for a rounding
            const uint32_t part = uint32_t(int32_t(frac < 2147483647.0 ? frac : 2147483647.0)) ^ 0x80000000u;
            return (uint64_t(uint32_t(whole)) << 32) | part;
        };
        base = pixels(r), pitch = uintptr_t(r->row_pitch);
        x = fixed(px), y = fixed(py), sx = fixed(qx), sy = fixed(qy);
        mx = uint32_t(r->max_index[0]), my = uint32_t(r->max_index[1]);
        until = groups - kAhead;
    }
    // before group g
    TOVAN_INLINE void operator()(size_t g) {
        if (g >= until) return;
        const uint32_t col = uint32_t(x >> 32), row = uint32_t(y >> 32);
        x += sx, y += sy;
        // negative positions wrap above max_index: one unsigned test a side
        if (col > mx || row > my) return;
        const char* p = base + uintptr_t(row) * pitch + uintptr_t(col) * kPixelBytes;
        _mm_prefetch(p, _MM_HINT_T0);
        // the row below, or on the last row this one again
        if constexpr (Linear) _mm_prefetch(p + (row < my ? pitch : 0), _MM_HINT_T0);
    }
};

// ---- the generic loop ----------------------------------------------------------------

// The groups of a span in order: group(g, x, y) with the coordinates of
// group g, the texels of later groups touched ahead of it.
template <bool Norm, bool Linear, class Group>
TOVAN_INLINE void each_group(const Span& s, Group group) {
    const Line line(s);
    TexelsAhead<Norm, Linear> ahead(s);
    F4 f = first_index(s.image, s.start);
    F4 x = line.x(f), y = line.y(f);
    for (size_t g = 0; g < s.groups; ++g) {
        ahead(g);
        // The next group's coordinates first: formed after the read, they
        // made the loop of a bilinear read up to 15 % slower than its entry
        // called per group; formed first, the loop is as fast or faster.
        f = next_index(s.image, f);
        const F4 xn = line.x(f), yn = line.y(f);
        group(g, x, y);
        x = xn, y = yn;
    }
}

// One inline four-wide read of value V per group, stored unchanged.
template <unsigned V, bool T>
TOVAN_INLINE void span_loop(const Span& s, const SpanDest<T>& d) {
    each_group<Mode<V>::normalized, Mode<V>::linear>(
        s, [&](size_t g, F4 x, F4 y) TOVAN_INLINE_LAMBDA { d.store(g, quad::read4_2d<V, T>(s.image, x, y)); });
}

// ---- the path of a sampler value ------------------------------------------------------
// Every value takes the generic loop unless a header of its own specialises
// SpanPath<V> with a run<T>() of the same signature (see span/read_array_2d.h
// for the headers included).  run<T> stores all s.groups groups, at least one.

template <unsigned V>
struct SpanPath {
    template <bool T>
    static TOVAN_INLINE void run(const Span& s, const SpanDest<T>& d) { span_loop<V, T>(s, d); }
};

}  // namespace tovan::TOVAN_TIER_NS::span
