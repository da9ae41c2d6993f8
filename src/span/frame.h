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
// any one span, and the hardware prefetchers do not follow such a walk.
// Where the image does not stay in cache, the loops over groups therefore
// touch, before each group, the texels of the group kAhead on, so that
// their lines are on their way when it comes: the texels that its elements
// 0 and 3 read first, for linear filtering also the ones below them.  The
// rows of every element of a group lie between those of elements 0 and 3,
// and the columns of the elements between lie in the same lines or in those
// of the neighbouring groups.
//
// The position is walked in 32.32 fixed point from the line's origin and
// step, apart from the float coordinates the groups sample, which it
// follows to a rounding while the line index stays exact in float (beyond
// 2^24 it follows the line, not the rounded index).  Only texels inside the
// image are touched, nothing past the span's last group, and a line is
// followed only where it stays within +-2^30 texels over the whole span, so
// that the position never wraps: where the line runs outside the image,
// nothing is touched.
//
// Nothing is touched where it does not pay.  The first two rules are tested
// where a path starts a loop over groups: a span that passes them goes on in
// a copy of the loop kept out of line, which walks the line and touches
// (jump_to_loop, loop_here below), and every other span runs the loop as
// it would be without touches, at no cost beyond the two tests:
//   images of kCachedTexels texels or fewer, which stay in cache from one
//     span to the next (measured on rotated images, below);
//   spans of kAhead groups or fewer, which have no group so far ahead;
//   lines whose every group moves the same whole number of rows (a zero y
//     step among them): each load of a group then walks a constant stride,
//     which the hardware prefetchers follow, and touching ahead costs more
//     than it brings (measured on rotations by 30 degrees, whose y step is
//     0.5, and along rows);
//   lines beyond +-2^30 texels, or not finite.
//
// how far v lies from the nearest whole number (|v| below 2^31): how far a
// line's phase on the texel grid moves from one group to the next, given the
// group's step along an axis
TOVAN_INLINE double off_whole(double v) {
    const double e = v - double(int32_t(v < 0.0 ? v - 0.5 : v + 0.5));
    return e < 0.0 ? -e : e;
}

// Eight groups (32 elements) ahead: measured on rotated whole images, 6 to
// 12 give the same times, 4 less, 16 and 32 no more, and the first groups of
// a span, which the walk does not cover, stay few.
inline constexpr size_t kAhead = 8;
// 2 MiB of texels: measured on images rotated by 2 to 10 degrees, touching
// ahead costs up to 7 % (17 % in one case) from 256 x 256 to 512 x 512
// texels, changes the time by -3 % to +8 % on 576 x 576 and 640 x 640, and
// gains above, up to 1.7x on 768 x 768 and 2.9x on 1024 x 1024, as the image
// leaves a core's caches (where the gains start varies with what else the
// shared cache holds: up to 1.5x on 640 x 640 in busier runs).
inline constexpr uint64_t kCachedTexels = uint64_t(512) * 512;

// the first two rules: a span of more than kAhead groups on an image of more
// than kCachedTexels texels (the product of the extents, exact in float
// to 2^24 and rounded above)
TOVAN_INLINE bool ahead_may_pay(const ImageRecord* r, size_t groups) {
    return groups > kAhead && r->size[0] * r->size[1] > float(kCachedTexels);
}

// A loop's touches: before(g) ahead of group g, for every group in order,
// touches group g + kAhead.  Ahead false: nothing.
template <bool Norm, bool Linear, bool Ahead>
class TexelsAhead {
public:
    TOVAN_INLINE explicit TexelsAhead(const Span&) {}
    TOVAN_INLINE TexelsAhead(const ImageRecord*, int32_t, size_t, F4, F4) {}
    TOVAN_INLINE void before(size_t) const {}
};

// Ahead true, for a span that ahead_may_pay: the walk of the line, unless a
// later rule refuses it.
template <bool Norm, bool Linear>
class TexelsAhead<Norm, Linear, true> {
public:
    TOVAN_INLINE explicit TexelsAhead(const Span& s) : TexelsAhead(s.image, s.start, s.groups, s.origin, s.step) {}
    TOVAN_INLINE TexelsAhead(const ImageRecord* r, int32_t start, size_t groups, F4 origin, F4 step) {
        mx_ = uint32_t(r->max_index[0]), my_ = uint32_t(r->max_index[1]);
        const double scale_x = Norm ? double(r->size[0]) : 1.0, scale_y = Norm ? double(r->size[1]) : 1.0;
        const double shift = Linear ? 0.5 : 0.0, first = double(start) + 4.0 * double(kAhead);
        const double dx = double(_mm_cvtss_f32(step)) * scale_x, dy = double(_mm_cvtss_f32(broadcast<1>(step))) * scale_y;
        // element 0 of group kAhead, the first one touched, and of the last group
        const double px = double(_mm_cvtss_f32(origin)) * scale_x + dx * first - shift;
        const double py = double(_mm_cvtss_f32(broadcast<1>(origin))) * scale_y + dy * first - shift;
        const double far = 4.0 * double(groups - 1 - kAhead);
        const double lx = px + dx * far, ly = py + dy * far;
        // the walk within +-2^30 (false for NaN), element 3 within a group step
        const double lim = 1073741824.0;
        auto within = [lim](double v) TOVAN_INLINE_LAMBDA { return v > -lim && v < lim; };
        if (!(within(px) && within(py) && within(lx) && within(ly) && within(4.0 * dx) && within(4.0 * dy))) return;
        // a group's row step within 1 / groups of a whole number keeps the
        // rows in step over the span
        if (off_whole(4.0 * dy) * double(groups) < 1.0) return;
        base_ = pixels(r), pitch_ = uintptr_t(r->row_pitch);
        x_ = fixed(px), y_ = fixed(py), sx_ = fixed(4.0 * dx), sy_ = fixed(4.0 * dy);
        x3_ = fixed(3.0 * dx), y3_ = fixed(3.0 * dy);
        walked_ = groups;
    }

    // before group g, for g = 0, 1, ...: group g + kAhead
    TOVAN_INLINE void before(size_t g) {
        if (g + kAhead >= walked_) return;
        touch(x_, y_);
        touch(x_ + x3_, y_ + y3_);
        x_ += sx_, y_ += sy_;
    }

private:
    // the texel at the 32.32 position (x, y) and, linear, the one below it
    TOVAN_INLINE void touch(uint64_t x, uint64_t y) const {
        const uint32_t col = uint32_t(x >> 32), row = uint32_t(y >> 32);
        // negative positions wrap above max_index: one unsigned test a side
        if (col > mx_ || row > my_) return;
        const char* p = base_ + uintptr_t(row) * pitch_ + uintptr_t(col) * kPixelBytes;
        _mm_prefetch(p, _MM_HINT_T0);
        // the row below, or on the last row this one again
        if constexpr (Linear) _mm_prefetch(p + (row < my_ ? pitch_ : 0), _MM_HINT_T0);
    }

    // v * 2^32 as a wrapping 64-bit integer, from two 32-bit conversions (a
    // 64-bit one would take the x87 unit in the 32-bit build)
    static TOVAN_INLINE uint64_t fixed(double v) {
        int32_t whole = int32_t(v);
        if (double(whole) > v) --whole;
        const double frac = (v - double(whole)) * 4294967296.0 - 2147483648.0;  // below 2^31 but for a rounding
        const uint32_t part = uint32_t(int32_t(frac < 2147483647.0 ? frac : 2147483647.0)) ^ 0x80000000u;
        return (uint64_t(uint32_t(whole)) << 32) | part;
    }

    size_t walked_ = 0;  // the span's groups where the line is followed, else 0
    const char* base_ = nullptr;
    uintptr_t pitch_ = 0;
    uint64_t x_ = 0, y_ = 0, sx_ = 0, sy_ = 0, x3_ = 0, y3_ = 0;  // 32.32 fixed point, wrapping
    uint32_t mx_ = 0, my_ = 0;
};

// ---- the generic loop ----------------------------------------------------------------

// The groups of a span in order: group(g, x, y) with the coordinates of
// group g, the texels of later groups touched ahead of them (Ahead).
template <bool Norm, bool Linear, bool Ahead, class Group>
TOVAN_INLINE void each_group(const Span& s, Group group) {
    const Line line(s);
    F4 f = first_index(s.image, s.start);
    F4 x = line.x(f), y = line.y(f);
    // The next group's coordinates first: formed after the read, they made
    // the loop of a bilinear read up to 15 % slower than its entry called
    // per group; formed first, the loop is as fast or faster.
    auto step = [&](size_t g) TOVAN_INLINE_LAMBDA {
        f = next_index(s.image, f);
        const F4 xn = line.x(f), yn = line.y(f);
        group(g, x, y);
        x = xn, y = yn;
    };
    if constexpr (Ahead) {
        TexelsAhead<Norm, Linear, true> ahead(s);
        for (size_t g = 0; g < s.groups; ++g) ahead.before(g), step(g);
    } else {
        for (size_t g = 0; g < s.groups; ++g) step(g);
    }
}

// One inline four-wide read of value V per group, stored unchanged.
template <unsigned V, bool T, bool Ahead>
TOVAN_INLINE void span_loop(const Span& s, const SpanDest<T>& d) {
    each_group<Mode<V>::normalized, Mode<V>::linear, Ahead>(
        s, [&](size_t g, F4 x, F4 y) TOVAN_INLINE_LAMBDA { d.store(g, quad::read4_2d<V, T>(s.image, x, y)); });
}

// ---- loops of their own -----------------------------------------------------------------
// A loop that a path reaches by a jump: a function of its own with the
// entry's arguments, so that it keeps the registers and the frame it needs
// alone, whatever else the entry holds.  Loop::run<T, Ahead>(span, dest)
// is the loop; jump() passes on the span with the call's arguments.

template <class Loop, bool T, bool Ahead> struct OwnLoop;

template <class Loop, bool Ahead> struct OwnLoop<Loop, false, Ahead> {
    __attribute__((noinline)) static int32_t entry(const ImageRecord* image, int32_t start, size_t count, float* dst,
                                                   __m128 origin, __m128 step) {
        return Loop::template run<false, Ahead>(Span{image, start, count, group_count(count), origin, step},
                                                SpanDest<false>{dst});
    }
    static TOVAN_INLINE int32_t jump(const Span& s, const SpanDest<false>& d) {
        return entry(s.image, s.start, s.count, d.dst, s.origin, s.step);
    }
};

template <class Loop, bool Ahead> struct OwnLoop<Loop, true, Ahead> {
    __attribute__((noinline)) static int32_t entry(const ImageRecord* image, int32_t start, size_t count, float* dst_r,
                                                   float* dst_g, float* dst_b, float* dst_a, __m128 origin,
                                                   __m128 step) {
        return Loop::template run<true, Ahead>(Span{image, start, count, group_count(count), origin, step},
                                               SpanDest<true>{{dst_r, dst_g, dst_b, dst_a}});
    }
    static TOVAN_INLINE int32_t jump(const Span& s, const SpanDest<true>& d) {
        return entry(s.image, s.start, s.count, d.plane[0], d.plane[1], d.plane[2], d.plane[3], s.origin, s.step);
    }
};

template <class Loop, bool Ahead, bool T>
TOVAN_INLINE int32_t jump_to(const Span& s, const SpanDest<T>& d) {
    return OwnLoop<Loop, T, Ahead>::jump(s, d);
}
// to the copy that touches ahead where that may pay, else to the other
template <class Loop, bool T>
TOVAN_INLINE int32_t jump_to_loop(const Span& s, const SpanDest<T>& d) {
    if (ahead_may_pay(s.image, s.groups)) return jump_to<Loop, true>(s, d);
    return jump_to<Loop, false>(s, d);
}

// The generic loop of value V as a loop of its own.
template <unsigned V>
struct SpanLoop {
    template <bool T, bool Ahead>
    static TOVAN_INLINE int32_t run(const Span& s, const SpanDest<T>& d) {
        span_loop<V, T, Ahead>(s, d);
        return 0;
    }
};
// A loop where a path takes it: inline, or where touching ahead may pay, by
// a jump to its copy that touches (kept out of line, so that the inline loop
// keeps the registers and the frame it would have alone).
template <class Loop, bool T>
TOVAN_INLINE int32_t loop_here(const Span& s, const SpanDest<T>& d) {
    if (ahead_may_pay(s.image, s.groups)) return jump_to<Loop, true>(s, d);
    return Loop::template run<T, false>(s, d);
}
template <unsigned V, bool T>
TOVAN_INLINE int32_t generic_loop(const Span& s, const SpanDest<T>& d) { return loop_here<SpanLoop<V>>(s, d); }

// ---- the path of a sampler value ------------------------------------------------------
// Every value takes the generic loop unless a header of its own specialises
// SpanPath<V> with a run<T>() of the same signature (see span/read_array_2d.h
// for the headers included).  run stores all s.groups groups, at least one,
// and returns the read's result, 0.

template <unsigned V>
struct SpanPath {
    template <bool T>
    static TOVAN_INLINE int32_t run(const Span& s, const SpanDest<T>& d) { return generic_loop<V, T>(s, d); }
};

}  // namespace tovan::TOVAN_TIER_NS::span
