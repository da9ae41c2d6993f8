// Fetching and arranging the texels of four-wide reads.
//
// Texels travel as pixel pairs: one 128-bit vector holding two stored pixels,
// the first in the low half.  Two pairs make the four samples of one tap and
// are decoded into a QuadSample in one of two layouts:
//   plain       vector k holds R, G, B, A of sample k;
//   transposed  vectors R, G, B, A, lane k of each holding sample k.
#pragma once

#include "pixel/read_2d.h"

namespace tovan::TOVAN_TIER_NS::quad {

// ---- lanes and masks ------------------------------------------------------

using tovan::TOVAN_TIER_NS::broadcast;  // of float lanes
template <int K> TOVAN_INLINE I4 broadcast(I4 v) { return _mm_shuffle_epi32(v, _MM_SHUFFLE(K, K, K, K)); }

// lane K of float lanes in all four: the 128-bit tiers' pshufd needs no copy
// before the shuffle; AVX broadcasts a record field straight from memory
template <int K>
TOVAN_INLINE F4 lane_splat(F4 v) {
#if defined(TOVAN_TIER_AVX10)
    return broadcast<K>(v);
#else
    return as_float(broadcast<K>(as_int(v)));
#endif
}

// Lane K of the extent in all four lanes as nearest_index_at takes it.  AVX
// broadcasts the record's lane from memory (a load) and forms the bound on
// it; the 128-bit tiers form the bound of every lane at once and spread lane
// K by one shuffle.
template <unsigned A, bool Norm, int K>
TOVAN_INLINE F4 axis_bound(const ImageRecord* r) {
#if defined(TOVAN_TIER_AVX10)
    return nearest_bound<A, Norm>(lane_splat<K>(extent(r)));
#elif TOVAN_SSE41
    return lane_splat<K>(nearest_bound<A, Norm>(extent(r)));
#else
    return broadcast<K>(nearest_bound<A, Norm>(extent(r)));
#endif
}

// a per-lane test passes only when it holds in all four lanes
TOVAN_INLINE bool all_lanes(I4 m) { return lane_mask_i(m) == 0xF; }

// every lane of a equals the same lane of b (SSE4.1: no mask to extract and
// compare, the flags of one test)
TOVAN_INLINE bool all_equal(I4 a, I4 b) {
#if TOVAN_SSE41
    const I4 d = _mm_xor_si128(a, b);
    return _mm_testz_si128(d, d);
#else
    return all_lanes(_mm_cmpeq_epi32(a, b));
#endif
}

// every lane of v equals lane 0 of `first`
TOVAN_INLINE I4 equals_first(I4 v, I4 first) { return _mm_cmpeq_epi32(v, broadcast<0>(first)); }

// ---- pixel pairs ------------------------------------------------------------

TOVAN_INLINE I4 load_low(I4 pair, const char* p) {
    return _mm_castpd_si128(_mm_loadl_pd(_mm_castsi128_pd(pair), reinterpret_cast<const double*>(p)));
}
TOVAN_INLINE I4 load_high(I4 pair, const char* p) {
    return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(pair), reinterpret_cast<const double*>(p)));
}
// two 8-byte texels, a in the low half
TOVAN_INLINE I4 load_pair(const char* a, const char* b) { return load_high(load_pixel(a), b); }

// ---- per-lane texel offsets ---------------------------------------------------
// Gathers address each texel in the unsigned 32-bit form: the row index as an
// unsigned 32-bit value times the low 32 bits of the pitch, a 64-bit product,
// plus the sign-extended column times 8.  Offsets are formed in 64-bit vector
// lanes, samples 0 and 1 in one vector and 2 and 3 in the other.

struct Lanes64 { I4 s01, s23; };

// the index of each lane times the low 32 bits of `pitch`
TOVAN_INLINE Lanes64 pitch_offsets(I4 index, int64_t pitch) {
    const I4 p = _mm_set1_epi64x(pitch);  // only the low 32 bits take part
    return {_mm_mul_epu32(_mm_unpacklo_epi32(index, index), p),
            _mm_mul_epu32(_mm_unpackhi_epi32(index, index), p)};
}
TOVAN_INLINE Lanes64 row_offsets(const ImageRecord* r, I4 row) { return pitch_offsets(row, r->row_pitch); }
TOVAN_INLINE Lanes64 slice_offsets(const ImageRecord* r, I4 slice) { return pitch_offsets(slice, r->slice_pitch); }
TOVAN_INLINE Lanes64 operator+(const Lanes64& a, const Lanes64& b) {
    return {_mm_add_epi64(a.s01, b.s01), _mm_add_epi64(a.s23, b.s23)};
}
TOVAN_INLINE Lanes64 operator-(const Lanes64& a, const Lanes64& b) {
    return {_mm_sub_epi64(a.s01, b.s01), _mm_sub_epi64(a.s23, b.s23)};
}
TOVAN_INLINE Lanes64 column_offsets(I4 col) {
    return {_mm_slli_epi64(widen_s32(col), 3), _mm_slli_epi64(widen_s32_high(col), 3)};
}

struct Texels4 { const char* p[4]; };

// the four 64-bit lanes as address-wide integers
struct Offsets4 { uintptr_t o[4]; };

TOVAN_INLINE Offsets4 lane_offsets(const Lanes64& v) {
#if defined(__x86_64__)
    return {{uintptr_t(_mm_cvtsi128_si64(v.s01)), uintptr_t(high64(v.s01)), uintptr_t(_mm_cvtsi128_si64(v.s23)),
             uintptr_t(high64(v.s23))}};
#else
    // addresses are 32 bits wide: the low half of each 64-bit offset
    return {{uintptr_t(uint32_t(lane<0>(v.s01))), uintptr_t(uint32_t(lane<2>(v.s01))),
             uintptr_t(uint32_t(lane<0>(v.s23))), uintptr_t(uint32_t(lane<2>(v.s23)))}};
#endif
}

// The same offsets with lanes 0 and 2 in one vector and lanes 1 and 3 in the
// other: the unsigned 32-bit multiply takes the even lanes where they stand,
// so that an index needs one shuffle, not two unpacks.  The column offset is
// the index times 8 zero-extended, which equals the sign-extended one for
// every texel a read loads (its column lies in [0, M]); sums and differences
// that pass through an outside column agree modulo 2^64.
struct EvenOdd64 { I4 even, odd; };

TOVAN_INLINE EvenOdd64 times_u32(I4 index, I4 factor) {
    return {_mm_mul_epu32(index, factor), _mm_mul_epu32(_mm_shuffle_epi32(index, _MM_SHUFFLE(3, 3, 1, 1)), factor)};
}
// The low 32 bits of the row pitch and of the slice pitch in the even lanes,
// where the unsigned multiply takes them: each spread from the record's two
// pitches as they lie in memory (one shuffle each; AVX broadcasts them).
struct PitchLanes {
    I4 row, slice;
};
TOVAN_INLINE PitchLanes pitch_lanes(const ImageRecord* r) {
#if defined(TOVAN_TIER_AVX10)
    // the low 32 bits of each pitch, little-endian, as a float to broadcast
    auto spread = [](const int64_t& pitch) TOVAN_INLINE_LAMBDA {
        return as_int(_mm_broadcast_ss(reinterpret_cast<const float*>(&pitch)));
    };
    return {spread(r->row_pitch), spread(r->slice_pitch)};
#else
    const I4 p = _mm_load_si128(reinterpret_cast<const I4*>(&r->row_pitch));
    return {broadcast<0>(p), broadcast<2>(p)};
#endif
}
TOVAN_INLINE EvenOdd64 row_steps(const ImageRecord* r, I4 row) { return times_u32(row, pitch_lanes(r).row); }
TOVAN_INLINE EvenOdd64 slice_steps(const ImageRecord* r, I4 slice) { return times_u32(slice, pitch_lanes(r).slice); }
TOVAN_INLINE EvenOdd64 column_steps(I4 col) { return times_u32(col, _mm_set1_epi64x(8)); }
TOVAN_INLINE EvenOdd64 operator+(const EvenOdd64& a, const EvenOdd64& b) {
    return {_mm_add_epi64(a.even, b.even), _mm_add_epi64(a.odd, b.odd)};
}
TOVAN_INLINE EvenOdd64 operator-(const EvenOdd64& a, const EvenOdd64& b) {
    return {_mm_sub_epi64(a.even, b.even), _mm_sub_epi64(a.odd, b.odd)};
}
// the value of lane K (0 to 3) as an address-wide integer
template <int K>
TOVAN_INLINE uintptr_t lane_offset(const EvenOdd64& v) {
    const I4 h = K % 2 ? v.odd : v.even;
#if defined(__x86_64__)
    return uintptr_t(K < 2 ? _mm_cvtsi128_si64(h) : high64(h));
#else
    return uintptr_t(uint32_t(lane<K < 2 ? 0 : 2>(h)));
#endif
}
// the pixel address plus each lane's offset, every lane
TOVAN_INLINE Texels4 texels_at(const ImageRecord* r, const EvenOdd64& v) {
    const uintptr_t base = pixels_address(r);
    return {{pointer_at(base + lane_offset<0>(v)), pointer_at(base + lane_offset<1>(v)),
             pointer_at(base + lane_offset<2>(v)), pointer_at(base + lane_offset<3>(v))}};
}

// v formed where it stands: GCC would otherwise form a value used once at
// its use, keeping what it is formed from live until then
template <class V>
TOVAN_INLINE V in_vector_register(V v) {
    __asm__("" : "+x"(v));
    return v;
}

TOVAN_INLINE Texels4 texels(const ImageRecord* r, const Lanes64& row, const Lanes64& col) {
    const Offsets4 o = lane_offsets(row + col);
    const uintptr_t base = pixels_address(r);
    return {{pointer_at(base + o.o[0]), pointer_at(base + o.o[1]), pointer_at(base + o.o[2]), pointer_at(base + o.o[3])}};
}

// the four texels of one tap: [sample 0, sample 1], [sample 2, sample 3]
struct Pairs { I4 p01, p23; };

TOVAN_INLINE Pairs gather(const Texels4& t) {
    return {load_pair(t.p[0], t.p[1]), load_pair(t.p[2], t.p[3])};
}

// Lanes whose bit is set in `outside` keep BorderPixel and load nothing.
// Lanes are taken in the order 0, 2, 1, 3.
TOVAN_INLINE Pairs border_gather(const Texels4& t, int outside) {
    Pairs q{border_pixel(), border_pixel()};
    if (!(outside & 1)) q.p01 = load_low(q.p01, t.p[0]);
    if (!(outside & 4)) q.p23 = load_low(q.p23, t.p[2]);
    if (!(outside & 2)) q.p01 = load_high(q.p01, t.p[1]);
    if (!(outside & 8)) q.p23 = load_high(q.p23, t.p[3]);
    return q;
}

// ---- arrangement ------------------------------------------------------------

// (P[0], P[2], Q[0], Q[2]) and (P[1], P[3], Q[1], Q[3])
TOVAN_INLINE F4 even(F4 p, F4 q) { return _mm_shuffle_ps(p, q, _MM_SHUFFLE(2, 0, 2, 0)); }
TOVAN_INLINE F4 odd(F4 p, F4 q) { return _mm_shuffle_ps(p, q, _MM_SHUFFLE(3, 1, 3, 1)); }

// The channel split of a pixel pair: the low word of each 32-bit lane (R or
// B; and-not with HighWordMask) and the high word (G or A; shift by 16).
TOVAN_INLINE I4 low_words(I4 pair, I4 high_mask) { return _mm_andnot_si128(high_mask, pair); }
TOVAN_INLINE I4 high_words(I4 pair) { return _mm_srli_epi32(pair, 16); }

// ---- samples as decoded floats ------------------------------------------------
// A word w becomes its decoded channel (w - 16384) * 2^-14 without a
// conversion: the bits 0x44000000 | w are the float 2^9 + w * 2^-14 exactly
// (2^9 has a unit in the last place of 2^-14), and subtracting 2^9 + 1 leaves
// (w - 16384) * 2^-14 exactly.  The difference of two such values is the exact
// difference of the decoded channels, so the blends a + w * (b - a) run on
// decoded values, one rounding per operation, and need no final scaling.
//
// AVX10 holds four samples in two 256-bit vectors and blends two samples per
// operation; the other tiers hold four 128-bit vectors.  The plain layout
// keeps one vector per sample (AVX10: samples 0|1 and 2|3).  The transposed
// layout keeps the channel split of each pixel pair until the result: low
// words and high words of samples 0 and 1, then of samples 2 and 3 (AVX10:
// the two of a pair in one vector), the planes being shuffled out at the end.

#if defined(TOVAN_TIER_AVX10)
using F8 = __m256;
struct Samples { F8 lo, hi; };
TOVAN_INLINE F8 join(F4 lo, F4 hi) { return _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1); }
TOVAN_INLINE F8 join(I4 lo, I4 hi) { return join(as_float(lo), as_float(hi)); }
#else
struct Samples { F4 v[4]; };
#endif
using Weights = Samples;  // the weight of every lane of Samples

inline constexpr uint32_t kWordFloat = 0x44000000u;  // 2^9
inline constexpr float kWordFloatBias = 513.0f;      // 2^9 + 16384 * 2^-14

// Texel K of a run of texels held as 16-byte vectors (texels 2j and 2j + 1
// in vector j, the last one possibly half loaded): its words as the floats
// 2^9 + word * 2^-14, one vector of the plain layout.
// The texel in the low half of `pair` (or the high one) as such floats.
TOVAN_INLINE F4 low_texel(I4 pair) { return as_float(_mm_unpacklo_epi16(pair, _mm_set1_epi16(int16_t(kWordFloat >> 16)))); }
TOVAN_INLINE F4 high_texel(I4 pair) { return as_float(_mm_unpackhi_epi16(pair, _mm_set1_epi16(int16_t(kWordFloat >> 16)))); }
template <int K>
TOVAN_INLINE F4 run_texel(const I4* run) {
    return (K & 1) ? high_texel(run[K >> 1]) : low_texel(run[K >> 1]);
}

// one weight per sample, laid out as the samples of layout T
template <bool T>
TOVAN_INLINE Weights weights(F4 w) {
    if constexpr (T) {
        const F4 w01 = _mm_unpacklo_ps(w, w), w23 = _mm_unpackhi_ps(w, w);  // (w0, w0, w1, w1), ...
#if defined(TOVAN_TIER_AVX10)
        return {join(w01, w01), join(w23, w23)};
#else
        return {{w01, w01, w23, w23}};
#endif
    } else {
#if defined(TOVAN_TIER_AVX10)
        const F8 ww = join(w, w);
        return {_mm256_permutevar_ps(ww, _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1)),
                _mm256_permutevar_ps(ww, _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3))};
#else
        // lane k in all four lanes (pshufd: no copy before the shuffle)
        const I4 i = as_int(w);
        return {{as_float(broadcast<0>(i)), as_float(broadcast<1>(i)), as_float(broadcast<2>(i)), as_float(broadcast<3>(i))}};
#endif
    }
}

// The four samples of one tap as floats 2^9 + word * 2^-14.  Plain: the words
// of each texel interleaved with the high half of 2^9; transposed: the low and
// high words of each pair with those bits set.
template <bool T>
TOVAN_INLINE Samples word_floats(const Pairs& q, [[maybe_unused]] I4 high_mask) {
    I4 a, b, c, d;
    if constexpr (!T) {
        const I4 top = _mm_set1_epi16(int16_t(kWordFloat >> 16));
        a = _mm_unpacklo_epi16(q.p01, top), b = _mm_unpackhi_epi16(q.p01, top);
        c = _mm_unpacklo_epi16(q.p23, top), d = _mm_unpackhi_epi16(q.p23, top);
    } else {
        a = low_words(q.p01, high_mask), b = high_words(q.p01);
        c = low_words(q.p23, high_mask), d = high_words(q.p23);
#if !defined(TOVAN_TIER_AVX10)
        const I4 top = splat_i(int32_t(kWordFloat));
        a = _mm_or_si128(a, top), b = _mm_or_si128(b, top), c = _mm_or_si128(c, top), d = _mm_or_si128(d, top);
#endif
    }
#if defined(TOVAN_TIER_AVX10)
    if constexpr (T) {
        const F8 top = _mm256_castsi256_ps(_mm256_set1_epi32(int32_t(kWordFloat)));
        return {_mm256_or_ps(join(a, b), top), _mm256_or_ps(join(c, d), top)};
    }
    return {join(a, b), join(c, d)};
#else
    return {{as_float(a), as_float(b), as_float(c), as_float(d)}};
#endif
}

// the decoded channel from 2^9 + word * 2^-14
TOVAN_INLINE Samples unbias(const Samples& m) {
#if defined(TOVAN_TIER_AVX10)
    const F8 k = _mm256_set1_ps(kWordFloatBias);
    return {_mm256_sub_ps(m.lo, k), _mm256_sub_ps(m.hi, k)};
#else
    const F4 k = splat(kWordFloatBias);
    return {{_mm_sub_ps(m.v[0], k), _mm_sub_ps(m.v[1], k), _mm_sub_ps(m.v[2], k), _mm_sub_ps(m.v[3], k)}};
#endif
}

// the texels of one tap, decoded
template <bool T>
TOVAN_INLINE Samples biased(const Pairs& q, I4 high_mask) { return unbias(word_floats<T>(q, high_mask)); }

// a + w * d in every lane
TOVAN_INLINE Samples add_weighted(const Samples& a, const Weights& w, const Samples& d) {
#if defined(TOVAN_TIER_AVX10)
    return {_mm256_add_ps(a.lo, _mm256_mul_ps(w.lo, d.lo)), _mm256_add_ps(a.hi, _mm256_mul_ps(w.hi, d.hi))};
#else
    return {{_mm_add_ps(a.v[0], _mm_mul_ps(w.v[0], d.v[0])), _mm_add_ps(a.v[1], _mm_mul_ps(w.v[1], d.v[1])),
             _mm_add_ps(a.v[2], _mm_mul_ps(w.v[2], d.v[2])), _mm_add_ps(a.v[3], _mm_mul_ps(w.v[3], d.v[3]))}};
#endif
}
TOVAN_INLINE Samples difference(const Samples& b, const Samples& a) {
#if defined(TOVAN_TIER_AVX10)
    return {_mm256_sub_ps(b.lo, a.lo), _mm256_sub_ps(b.hi, a.hi)};
#else
    return {{_mm_sub_ps(b.v[0], a.v[0]), _mm_sub_ps(b.v[1], a.v[1]), _mm_sub_ps(b.v[2], a.v[2]),
             _mm_sub_ps(b.v[3], a.v[3])}};
#endif
}

// a + w * (b - a) in every lane
TOVAN_INLINE Samples lerp(const Samples& a, const Samples& b, const Weights& w) {
    return add_weighted(a, w, difference(b, a));
}

// The row blend of first taps f and second taps n given as floats 2^9 +
// word * 2^-14: decoded f plus w * (n - f).
TOVAN_INLINE Samples row_lerp(const Samples& f, const Samples& n, const Weights& w) {
    return add_weighted(unbias(f), w, difference(n, f));
}

// The sixteen floats of a QuadSample as the reads form them: AVX10 holds
// elements 0-7 and 8-15 in two 256-bit vectors, the other tiers the four
// vectors of the QuadSample itself.
#if defined(TOVAN_TIER_AVX10)
struct Quad { F8 lo, hi; };
TOVAN_INLINE QuadSample quad_sample(const Quad& s) {
    QuadSample q;
    _mm256_storeu_ps(reinterpret_cast<float*>(&q.v[0]), s.lo);
    _mm256_storeu_ps(reinterpret_cast<float*>(&q.v[2]), s.hi);
    return q;
}
#else
using Quad = QuadSample;
TOVAN_INLINE QuadSample quad_sample(const Quad& s) { return s; }
#endif

// the result; the transposed planes are shuffled out of the pair vectors (R
// and B from the low words, G and A from the high words; even lanes R and G,
// odd lanes B and A)
template <bool T>
TOVAN_INLINE Quad arrange(const Samples& s) {
#if defined(TOVAN_TIER_AVX10)
    if constexpr (T) {
        return {_mm256_shuffle_ps(s.lo, s.hi, _MM_SHUFFLE(2, 0, 2, 0)),   // R | G
                _mm256_shuffle_ps(s.lo, s.hi, _MM_SHUFFLE(3, 1, 3, 1))};  // B | A
    }
    return {s.lo, s.hi};
#else
    const F4 a = s.v[0], b = s.v[1], c = s.v[2], d = s.v[3];
    if constexpr (T) return {{even(a, c), even(b, d), odd(a, c), odd(b, d)}};
    else return {{a, b, c, d}};
#endif
}

// the same as a QuadSample
template <bool T>
TOVAN_INLINE QuadSample result(const Samples& s) { return quad_sample(arrange<T>(s)); }

// The words of four pixels, samples 0|1 in `a` and 2|3 in `b`, channel by
// channel, each word beside the high half of 2^9: R0..R3, G0..G3, B0..B3 and
// A0..A3 as float bits.  With SSSE3 one byte shuffle per pair (R0 R1 G0 G1
// ... and R2 R3 G2 G3 ...) and one round of 32-bit interleaves, else two
// rounds of word interleaves (R0 R2 G0 G2 ... and R1 R3 G1 G3 ..., then the
// channels).
TOVAN_INLINE void channel_words(I4 a, I4 b, I4 (&w)[4]) {
#if TOVAN_SSE41
    const I4 ap = words_by_channel(a), bp = words_by_channel(b);
    const I4 rg = _mm_unpacklo_epi32(ap, bp), ba = _mm_unpackhi_epi32(ap, bp);
#else
    const I4 even = _mm_unpacklo_epi16(a, b), odd = _mm_unpackhi_epi16(a, b);
    const I4 rg = _mm_unpacklo_epi16(even, odd), ba = _mm_unpackhi_epi16(even, odd);
#endif
    const I4 top = _mm_set1_epi16(int16_t(kWordFloat >> 16));
    w[0] = _mm_unpacklo_epi16(rg, top), w[1] = _mm_unpackhi_epi16(rg, top);
    w[2] = _mm_unpacklo_epi16(ba, top), w[3] = _mm_unpackhi_epi16(ba, top);
}

// The QuadSample of one texel per sample.  The 128-bit tiers regroup the
// transposed layout's words before they split them.  SSE41: `channel_words`
// (no mask taking part: the split needs no HighWordMask there; nor on AVX10,
// which splits each pair by a blend and a shift).  SSE3: the
// R|G words of samples 0 to 3 in one vector and the B|A words in the other,
// each then split into two planes, two shuffles in place of four.
template <bool T>
TOVAN_INLINE QuadSample texel_result(const Pairs& q, I4 high_mask) {
#if defined(TOVAN_TIER_SSE41)
    if constexpr (T) {
        I4 w[4];
        channel_words(q.p01, q.p23, w);
        const F4 k = splat(kWordFloatBias);
        return {{_mm_sub_ps(as_float(w[0]), k), _mm_sub_ps(as_float(w[1]), k), _mm_sub_ps(as_float(w[2]), k),
                 _mm_sub_ps(as_float(w[3]), k)}};
    }
#elif defined(TOVAN_TIER_AVX10)
    if constexpr (T) {
        // the low words by a blend with zero, in place of the and-not with
        // HighWordMask: no mask to load
        const I4 zero = _mm_setzero_si128();
        const F8 top = _mm256_castsi256_ps(_mm256_set1_epi32(int32_t(kWordFloat)));
        auto words = [&](I4 p) TOVAN_INLINE_LAMBDA {
            return _mm256_or_ps(join(_mm_blend_epi16(p, zero, 0xAA), high_words(p)), top);
        };
        return result<T>(unbias(Samples{words(q.p01), words(q.p23)}));
    }
#else
    if constexpr (T) {
        const I4 rg = as_int(even(as_float(q.p01), as_float(q.p23))), ba = as_int(odd(as_float(q.p01), as_float(q.p23)));
        const I4 top = splat_i(int32_t(kWordFloat));
        const F4 k = splat(kWordFloatBias);
        auto plane = [&](I4 w) TOVAN_INLINE_LAMBDA { return _mm_sub_ps(as_float(_mm_or_si128(w, top)), k); };
        return {{plane(low_words(rg, high_mask)), plane(high_words(rg)), plane(low_words(ba, high_mask)),
                 plane(high_words(ba))}};
    }
#endif
    return result<T>(biased<T>(q, high_mask));
}

// The plain QuadSample of one texel per sample, loaded texel by texel: each
// 8-byte load interleaved with the high half of 2^9 in the register it lands
// in, no pixel pairs formed first.
TOVAN_INLINE QuadSample plain_texel_result(const Texels4& t) {
#if defined(TOVAN_TIER_AVX10)
    // each texel's words widened as it is loaded, 2^9 set in both samples of
    // a vector at once
    auto words = [](const char* p) TOVAN_INLINE_LAMBDA { return widen_u16(load_pixel(p)); };
    const F8 top = _mm256_castsi256_ps(_mm256_set1_epi32(int32_t(kWordFloat)));
    const F8 s01 = _mm256_or_ps(join(words(t.p[0]), words(t.p[1])), top);
    const F8 s23 = _mm256_or_ps(join(words(t.p[2]), words(t.p[3])), top);
    return result<false>(unbias(Samples{s01, s23}));
#else
    const F4 s0 = low_texel(load_pixel(t.p[0])), s1 = low_texel(load_pixel(t.p[1]));
    const F4 s2 = low_texel(load_pixel(t.p[2])), s3 = low_texel(load_pixel(t.p[3]));
    return result<false>(unbias(Samples{{s0, s1, s2, s3}}));
#endif
}

// ---- samples a unit at a time ---------------------------------------------------
// A unit is the widest group of samples one float operation blends: AVX10 two
// samples (0|1 or 2|3) in one 256-bit vector, the other tiers one sample.
// Reads that compute one unit after the other keep few vectors live.

#if defined(TOVAN_TIER_AVX10)
using Unit = F8;
inline constexpr int kUnitLanes = 2;
TOVAN_INLINE Unit unit_sub(Unit a, Unit b) { return _mm256_sub_ps(a, b); }
TOVAN_INLINE Unit unit_mul(Unit a, Unit b) { return _mm256_mul_ps(a, b); }
TOVAN_INLINE Unit unit_add(Unit a, Unit b) { return _mm256_add_ps(a, b); }
TOVAN_INLINE Unit unit_splat(float v) { return _mm256_set1_ps(v); }
// the weights of samples 2u and 2u + 1, four lanes each
template <int U>
TOVAN_INLINE Unit unit_weight(F4 w) {
    return _mm256_permutevar_ps(join(w, w), _mm256_setr_epi32(2 * U, 2 * U, 2 * U, 2 * U, 2 * U + 1, 2 * U + 1,
                                                               2 * U + 1, 2 * U + 1));
}
#else
using Unit = F4;
inline constexpr int kUnitLanes = 1;
TOVAN_INLINE Unit unit_sub(Unit a, Unit b) { return _mm_sub_ps(a, b); }
TOVAN_INLINE Unit unit_mul(Unit a, Unit b) { return _mm_mul_ps(a, b); }
TOVAN_INLINE Unit unit_add(Unit a, Unit b) { return _mm_add_ps(a, b); }
TOVAN_INLINE Unit unit_splat(float v) { return splat(v); }
template <int U>
TOVAN_INLINE Unit unit_weight(F4 w) { return as_float(broadcast<U>(as_int(w))); }
#endif
inline constexpr int kUnits = 4 / kUnitLanes;

// a + w * (b - a)
TOVAN_INLINE Unit unit_lerp(Unit a, Unit b, Unit w) { return unit_add(a, unit_mul(w, unit_sub(b, a))); }

// The x blend of one row of a unit's corners, each lane's two texels of the
// row given as one 16-byte vector (first tap low): decoded first plus w times
// the difference, as row_lerp.
TOVAN_INLINE Unit unit_row_lerp(const I4* rows, Unit w) {
    const I4 top = _mm_set1_epi16(int16_t(kWordFloat >> 16));
#if defined(TOVAN_TIER_AVX10)
    const F8 f = join(_mm_unpacklo_epi16(rows[0], top), _mm_unpacklo_epi16(rows[1], top));
    const F8 n = join(_mm_unpackhi_epi16(rows[0], top), _mm_unpackhi_epi16(rows[1], top));
#else
    const F4 f = as_float(_mm_unpacklo_epi16(rows[0], top)), n = as_float(_mm_unpackhi_epi16(rows[0], top));
#endif
    return unit_add(unit_sub(f, unit_splat(kWordFloatBias)), unit_mul(w, unit_sub(n, f)));
}

// The QuadSample of the units' samples, samples 0 to 3 in order: the plain
// layout as they stand, the transposed one as the channel planes.
template <bool T>
TOVAN_INLINE QuadSample unit_result(const Unit (&u)[kUnits]) {
#if defined(TOVAN_TIER_AVX10)
    if constexpr (T) {
        const F8 t0 = _mm256_unpacklo_ps(u[0], u[1]);  // R0 R2 G0 G2 | R1 R3 G1 G3
        const F8 t1 = _mm256_unpackhi_ps(u[0], u[1]);  // B0 B2 A0 A2 | B1 B3 A1 A3
        const F8 a = _mm256_permute2f128_ps(t0, t1, 0x20), b = _mm256_permute2f128_ps(t0, t1, 0x31);
        const F8 rb = _mm256_unpacklo_ps(a, b), ga = _mm256_unpackhi_ps(a, b);  // R | B, G | A
        return quad_sample(Quad{_mm256_permute2f128_ps(rb, ga, 0x20), _mm256_permute2f128_ps(rb, ga, 0x31)});
    }
    return quad_sample(Quad{u[0], u[1]});
#else
    if constexpr (T) {
        const F4 rg01 = _mm_unpacklo_ps(u[0], u[1]), rg23 = _mm_unpacklo_ps(u[2], u[3]);
        const F4 ba01 = _mm_unpackhi_ps(u[0], u[1]), ba23 = _mm_unpackhi_ps(u[2], u[3]);
        return {{_mm_movelh_ps(rg01, rg23), _mm_movehl_ps(rg23, rg01), _mm_movelh_ps(ba01, ba23),
                 _mm_movehl_ps(ba23, ba01)}};
    }
    return {{u[0], u[1], u[2], u[3]}};
#endif
}

}  // namespace tovan::TOVAN_TIER_NS::quad
