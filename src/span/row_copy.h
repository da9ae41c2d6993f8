// Span reads of nearest clamp to border (sampler values 1 and 9).  A span
// along one row with a step of exactly 1.0 in x takes the row path: groups
// wholly left or right of the image are stored as zeros without a read, the
// group that straddles each end of the row goes through the four-wide read,
// and (value 1) the groups between copy four consecutive pixels each straight
// from the row, decoded.  Every other span takes the generic loop.
//
// With normalized coordinates a step of 1.0 is a whole image width, so at
// most one element lies inside the image: the row path has no copy there and
// gives exactly the generic loop's values.
//
// An element of the copy takes column c0 + its offset from the copy's first
// element (c0: that element's truncated x), not the truncation of its own x;
// the two differ by one where origin.x + index rounds up to a whole number.
#pragma once

#include "span/frame.h"

namespace tovan::TOVAN_TIER_NS::span {

// The gate of the row path.
//  - step.y == 0 and step.x == One, as float comparisons (-0.0 passes, NaN
//    fails);
//  - the fraction of origin.x below One - |float(n)| * 2^-23, with n the low
//    32 bits of count less one (a NaN fraction fails);
//  - every line index written, start to start + 4G - 1 in 64-bit, within
//    +-2^24: the float index then equals the line index, so the elements lie
//    one column apart as the copy and the run bounds assume.  Beyond, the
//    index stalls or skips, and the generic loop serves the span.
TOVAN_INLINE bool row_gate(const Span& s) {
    const ImageRecord* r = s.image;
    const F4 one = constant_a(r, TOVAN_CA_ONE);
    if ((lane_mask(_mm_cmpeq_ps(s.step, _mm_move_ss(_mm_setzero_ps(), one))) & 3) != 3) return false;
    const int32_t n = int32_t(uint32_t(s.count) - 1u);
    const F4 spread = _mm_and_ps(_mm_cvtsi32_ss(_mm_setzero_ps(), n), constant_b(r, TOVAN_CB_ABS_MASK));
    const F4 bound = _mm_add_ss(one, _mm_mul_ss(spread, splat_bits(0xB4000000u)));  // -2^-23
    const F4 frac = _mm_sub_ss(s.origin, floor(s.origin));
    if (!(lane_mask(_mm_cmplt_ss(frac, bound)) & 1)) return false;
    constexpr int64_t kExact = int64_t(1) << 24;
    if (s.groups > (size_t(1) << 23)) return false;
    const int64_t last = int64_t(s.start) + 4 * int64_t(s.groups) - 1;
    return s.start >= -kExact && last <= kExact;
}

// The four consecutive pixels at p as four vectors of the float bits
// 2^9 + word * 2^-14, each word beside the high half of 2^9 (the four-wide
// read's decoding; less 2^9 + 1 they are the decoded channels, exactly).
// Plain: one pixel a vector.  Transposed: one channel a vector
// (`quad::channel_words`).
template <bool T>
TOVAN_INLINE void group_words(const char* p, I4 (&w)[4]) {
    const I4 a = load16(p), b = load16(p + 16);
    if constexpr (T) {
        quad::channel_words(a, b, w);
    } else {
        const I4 top = _mm_set1_epi16(int16_t(quad::kWordFloat >> 16));
        w[0] = _mm_unpacklo_epi16(a, top), w[1] = _mm_unpackhi_epi16(a, top);
        w[2] = _mm_unpacklo_epi16(b, top), w[3] = _mm_unpackhi_epi16(b, top);
    }
}

TOVAN_INLINE F4 unbias(I4 w) { return _mm_sub_ps(as_float(w), splat(quad::kWordFloatBias)); }

// Plain: each 16-byte block is decoded and stored before the next is
// loaded, its two samples from one register (four words beside the high
// half of 2^9 each): decoding the group's four samples first made the
// compiler keep extra register copies.
TOVAN_INLINE void copy_group(const SpanDest<false>& d, size_t g, const char* p) {
    const I4 top = _mm_set1_epi16(int16_t(quad::kWordFloat >> 16));
    auto block = [&](const char* s, float* q) TOVAN_INLINE_LAMBDA {
        const I4 a = load16(s);
        _mm_store_ps(q, unbias(_mm_unpacklo_epi16(a, top)));
        _mm_store_ps(q + 4, unbias(_mm_unpackhi_epi16(a, top)));
    };
    block(p, d.group(g));
    block(p + 16, d.group(g) + 8);
}

TOVAN_INLINE void copy_group(const SpanDest<true>& d, size_t g, const char* p) {
    I4 w[4];
    group_words<true>(p, w);
    d.store(g, unbias(w[0]), unbias(w[1]), unbias(w[2]), unbias(w[3]));
}

#if defined(TOVAN_TIER_AVX10)
// AVX: where the destination's 32-byte blocks line up with the groups, the
// stores are 32 bytes wide (the copy is bound by its stores).  Plain: group
// g is two blocks when dst is 32-byte aligned.  Transposed: two groups make
// one block of each plane when the planes share their alignment.
TOVAN_INLINE __m256 unbias(I4 lo, I4 hi) {
    return _mm256_sub_ps(quad::join(lo, hi), _mm256_set1_ps(quad::kWordFloatBias));
}

TOVAN_INLINE bool copy_run_wide(const SpanDest<false>& d, size_t g, size_t end, const char* p) {
    if (reinterpret_cast<uintptr_t>(d.dst) & 31) return false;
    for (; g < end; ++g, p += 32) {
        I4 w[4];
        group_words<false>(p, w);
        _mm256_store_ps(d.group(g), unbias(w[0], w[1]));
        _mm256_store_ps(d.group(g) + 8, unbias(w[2], w[3]));
    }
    return true;
}

TOVAN_INLINE bool copy_run_wide(const SpanDest<true>& d, size_t g, size_t end, const char* p) {
    const uintptr_t m = reinterpret_cast<uintptr_t>(d.plane[0]) & 31;
    for (int c = 1; c < 4; ++c)
        if ((reinterpret_cast<uintptr_t>(d.plane[c]) & 31) != m) return false;
    // groups of this parity start a 32-byte block of every plane
    const size_t first = m >> 4;
    if (g < end && (g & 1) != first) {
        copy_group(d, g, p);
        ++g, p += 32;
    }
    // Two groups at once, group g in the low and g + 1 in the high half of
    // every vector.  Loaded at p and p + 16, a pixel's R and B words lie in
    // the low halves of its 32-bit lanes; loaded one word on, its G and A
    // words do.  One 32-bit shuffle per plane picks its lanes (even lanes R
    // and G, odd lanes B and A), a mask keeps the low words.  The loads one
    // word on reach two bytes into the next group, so the wide passes stop
    // before the run's last group.
    const __m256 low = _mm256_castsi256_ps(_mm256_set1_epi32(0xFFFF));
    const __m256 top = _mm256_castsi256_ps(_mm256_set1_epi32(int32_t(quad::kWordFloat)));
    const __m256 bias = _mm256_set1_ps(quad::kWordFloatBias);
    auto pair = [](const char* a) TOVAN_INLINE_LAMBDA {
        return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(reinterpret_cast<const float*>(a))),
                                    _mm_loadu_ps(reinterpret_cast<const float*>(a + 32)), 1);
    };
    auto channel = [&](__m256 v) TOVAN_INLINE_LAMBDA { return _mm256_sub_ps(_mm256_or_ps(_mm256_and_ps(v, low), top), bias); };
    for (; g + 2 < end; g += 2, p += 64) {
        const __m256 rb = pair(p), rb2 = pair(p + 16), ga = pair(p + 2), ga2 = pair(p + 18);
        _mm256_store_ps(d.group(0, g), channel(_mm256_shuffle_ps(rb, rb2, _MM_SHUFFLE(2, 0, 2, 0))));
        _mm256_store_ps(d.group(1, g), channel(_mm256_shuffle_ps(ga, ga2, _MM_SHUFFLE(2, 0, 2, 0))));
        _mm256_store_ps(d.group(2, g), channel(_mm256_shuffle_ps(rb, rb2, _MM_SHUFFLE(3, 1, 3, 1))));
        _mm256_store_ps(d.group(3, g), channel(_mm256_shuffle_ps(ga, ga2, _MM_SHUFFLE(3, 1, 3, 1))));
    }
    for (; g < end; ++g, p += 32) copy_group(d, g, p);
    return true;
}
#endif

// Groups [g, g + n) from the 32-byte blocks from p on.
template <bool T>
TOVAN_INLINE void copy_run(const SpanDest<T>& d, size_t g, size_t n, const char* p) {
    const size_t end = g + n;
#if defined(TOVAN_TIER_AVX10)
    if (copy_run_wide(d, g, end, p)) return;
#endif
    // Four groups a pass.  Plain: with two, and the group's four samples
    // decoded before its stores, the copy took about 15 % longer.  Transposed:
    // the same either way, bound by its decode (twelve vector operations a
    // group besides the loads and stores, the register copies of the
    // two-operand forms on top).
    for (; g + 4 <= end; g += 4, p += 128) {
        copy_group(d, g, p);
        copy_group(d, g + 1, p + 32);
        copy_group(d, g + 2, p + 64);
        copy_group(d, g + 3, p + 96);
    }
    for (; g < end; ++g, p += 32) copy_group(d, g, p);
}

// The row path of value V (1 or 9): the gate has passed, so the float index
// equals the line index in every group, and the index of group g + j is
// that of group g plus 4j, formed at once.
template <unsigned V, bool T>
TOVAN_INLINE void row_path(const Span& s, const SpanDest<T>& d) {
    constexpr bool norm = Mode<V>::normalized;
    const ImageRecord* r = s.image;
    const size_t G = s.groups;
    const F4 zero = _mm_setzero_ps();
    const F4 size = extent(r);
    const F4 W = broadcast<0>(size), H = broadcast<1>(size);
    // every element lies on the row of origin.y, unscaled for both values
    const F4 oy = broadcast<1>(s.origin);
    if (!(lane_mask(_mm_and_ps(_mm_cmpge_ps(oy, zero), _mm_cmplt_ps(oy, H))) & 1)) {
        d.zero(0, G);
        return;
    }

    const Line line(s);
    size_t g = 0;
    F4 f = first_index(r, s.start);
    F4 x = line.x(f);
    auto advance = [&]() __attribute__((always_inline)) {
        ++g;
        f = next_index(r, f);
        x = line.x(f);
    };
    auto read4 = [&]() __attribute__((always_inline)) {
        d.store(g, quad::read4_2d<V, T>(r, x, oy));
        advance();
    };
    // the index of group g + j
    auto ahead = [&](size_t j) __attribute__((always_inline)) { return _mm_add_ps(f, to_float(splat_i(int32_t(4 * j)))); };

    // groups wholly left of the row, then the one across its left end
    while (g < G && lane_mask(_mm_cmpge_ps(x, zero)) == 0) {
        d.zero(g, g + 1);
        advance();
    }
    if (g < G && lane_mask(_mm_cmpge_ps(x, zero)) != 0xF) read4();

    if constexpr (norm) {
        // the group holding the one element inside, if any
        if (g < G && lane_mask(_mm_and_ps(_mm_cmpge_ps(x, zero), _mm_cmplt_ps(_mm_mul_ps(W, x), W)))) read4();
    } else {
        auto inside = [&]() __attribute__((always_inline)) { return _mm_and_ps(_mm_cmpge_ps(x, zero), _mm_cmplt_ps(x, W)); };
        if (g < G && lane_mask(inside()) == 0xF) {
            // The run from the group at hand: a first count n from its least
            // x, trunc(((width + 0.5) - m) * 0.25), at most the groups left.
            const F4 m = _mm_min_ps(x, _mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 3, 0, 1)));
            const F4 least = _mm_min_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(1, 0, 3, 2)));
            const int32_t fit = _mm_cvttss_si32(_mm_mul_ss(_mm_sub_ss(_mm_add_ss(W, splat(0.5f)), least), splat(0.25f)));
            const size_t left = G - g;
            size_t n = fit > 0 ? (size_t(uint32_t(fit)) < left ? size_t(uint32_t(fit)) : left) : 0;
            if constexpr (!T) {
                // Plain: the run goes on while every lane of the next group
                // lies before the end of the row; the test holds for a prefix
                // of the groups, so n moves to the first group that fails it.
                auto before_end = [&](size_t j) __attribute__((always_inline)) {
                    return lane_mask(_mm_cmplt_ps(line.x(ahead(j)), W)) == 0xF;
                };
                if (n == 0) n = 1;
                while (n < left && before_end(n)) ++n;
                while (n > 1 && !before_end(n - 1)) --n;
            }
            // Transposed: the first count is the run; a group it leaves out
            // (the last whole one, where the row's remaining columns are a
            // multiple of four and m's fraction exceeds 0.5) is the right end.
            copy_run<T>(d, g, n, address_signed(r, lane0(trunc_i(x)), lane0(trunc_i(oy))));
            f = ahead(n);
            g += n;
            x = line.x(f);
        }
        if (g < G && lane_mask(inside())) read4();
    }
    d.zero(g, G);
}

template <unsigned V>
struct RowCopy {
    template <bool T>
    static TOVAN_INLINE int32_t run(const Span& s, const SpanDest<T>& d) {
        if (!row_gate(s)) return generic_loop<V, T>(s, d);
        row_path<V, T>(s, d);
        return 0;
    }
};

template <> struct SpanPath<1> : RowCopy<1> {};
template <> struct SpanPath<9> : RowCopy<9> {};

}  // namespace tovan::TOVAN_TIER_NS::span
