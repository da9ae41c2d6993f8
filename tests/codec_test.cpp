// Every encode path of every tier against the scalar codec reference: the
// single-pixel writes, the pixel conversion, the four- and eight-pixel writes
// and the groups and single steps of the span writes, in both layouts.  Each
// path runs with every constant entry it does not read poisoned.
#include "write_support.h"

#include <cfloat>
#include <random>

namespace {

using namespace wt;
using ref::Words;

// ---- inputs ---------------------------------------------------------------------

// every word decoded: each must come back as itself
std::vector<float> all_decoded_words() {
    // The counter is wider than the words it produces: a uint16_t would wrap from 65535 back to 0
    // and the loop would never end.
    std::vector<float> v;
    for (uint32_t w = 0; w < 65536; ++w) v.push_back(ref::decode(uint16_t(w)));
    return v;
}

// every multiple of 2^-15 from just below -1 to just above the largest
// channel: every representable value and every tie between two of them
std::vector<float> all_half_steps() {
    // Both j and 32768 are exact in a float and the divisor is a power of two, so no input is
    // rounded on the way in. Even j land on a representable value and odd j on a tie: j = 1 lies
    // between words 16384 and 16385, j = 3 between 16385 and 16386. The extra 8 at each end reach
    // past both clamps.
    std::vector<float> v;
    for (int j = -32768 - 8; j <= 98302 + 8; ++j) v.push_back(float(j) / 32768.0f);
    return v;
}

// Inputs where a vector encode is likeliest to part from the scalar one: NaNs of either sign, both
// neighbours of each clamp limit, subnormals, ties, and magnitudes that overflow an integer
// conversion. With a scale of 16384 a channel of 131072 becomes 2^31, the first value an int32
// cannot hold, while -131072 becomes -2^31, the last one it can.
std::vector<float> edge_values() {
    std::vector<float> v = {
        0.0f, -0.0f, INFINITY, -INFINITY, NAN, -NAN,
        ref::float_from_bits(0x7F800001u), ref::float_from_bits(0xFFFFFFFFu),  // signalling, all ones
        -1.0f, std::nextafter(-1.0f, -2.0f), std::nextafter(-1.0f, 0.0f), -2.0f, -1e30f, -FLT_MAX,
        2.99993896484375f, std::nextafter(2.99993896484375f, 4.0f),
        std::nextafter(2.99993896484375f, 0.0f), 3.0f, 1e30f, FLT_MAX,
        ref::float_from_bits(1), ref::float_from_bits(0x80000001u),            // smallest subnormals
        ref::float_from_bits(0x007FFFFFu), ref::float_from_bits(0x807FFFFFu),  // largest subnormals
        FLT_MIN, -FLT_MIN,
        1.0f / 32768, 3.0f / 32768, -1.0f / 32768, -3.0f / 32768,              // ties at 0
        1.0f + 1.0f / 32768, 1.0f + 3.0f / 32768,                              // even and odd steps
        std::nextafter(1.0f / 32768, 1.0f), std::nextafter(1.0f / 32768, 0.0f),
        16384.0f, 16385.0f, -16384.0f, 131072.0f, -131072.0f, -131073.0f, 2147483648.0f,
        -2147483648.0f, 1e10f, -1e10f};
    return v;
}

// Raw 32-bit patterns spread over all exponents and include NaNs and infinities, which a uniform
// range of values would hardly reach. The fixed seed gives the same inputs on each run, so a
// failure can be repeated.
std::vector<float> random_bit_patterns() {
    std::mt19937 rng(20240611);
    std::vector<float> v;
    for (int i = 0; i < 65536; ++i) v.push_back(ref::float_from_bits(uint32_t(rng())));
    return v;
}

// ---- paths --------------------------------------------------------------------------

enum class Kind { Single2d, Single3d, Convert, Four, Eight, SpanGroups, SpanSingles };

// One way of storing float pixels. Codec::encode reads layout for the four-pixel, eight-pixel and
// span kinds only; for the single-pixel writes and the conversion it has no effect.
struct Path {
    const char* name;
    Kind kind;
    Layout layout;
};

// FloatWriteSaturatesAndRounds picks entry 0 by index, so the 2D single-pixel write has to stay
// first.
const Path kFloatPaths[] = {
    {"single-pixel 2D write", Kind::Single2d, Layout::Transposed},
    {"single-pixel 3D write", Kind::Single3d, Layout::Transposed},
    {"pixel conversion", Kind::Convert, Layout::Transposed},
    {"four-pixel write, plain", Kind::Four, Layout::Plain},
    {"four-pixel write, transposed", Kind::Four, Layout::Transposed},
    {"eight-pixel write, plain", Kind::Eight, Layout::Plain},
    {"eight-pixel write, transposed", Kind::Eight, Layout::Transposed},
    {"span write groups, plain", Kind::SpanGroups, Layout::Plain},
    {"span write groups, transposed", Kind::SpanGroups, Layout::Transposed},
    {"span write single steps, plain", Kind::SpanSingles, Layout::Plain},
    {"span write single steps, transposed", Kind::SpanSingles, Layout::Transposed},
};

// 16-byte-aligned float storage
struct Floats {
    // The __m128 element type brings the alignment. The count rounds up to whole vectors, so 5
    // floats take 2 vectors and leave 3 spare zeros.
    std::vector<__m128> v;
    explicit Floats(size_t n) : v((n + 3) / 4) {}
    float* data() { return reinterpret_cast<float*>(v.data()); }
};

// Runs the float paths for one tier. encode() turns channels into stored words by the chosen path,
// and check_all_paths() compares those words with the reference, channel by channel.
class Codec : public TierTest {
protected:
    // Encodes ch (four channels a pixel) through one path and returns the
    // stored pixels.
    std::vector<Words> encode(const Path& path, std::vector<float> ch) {
        // Callers pass whole pixels, since a partial one could be cut off here. Three pixels (12
        // channels) give n = (3 + 7) / 8 * 8 = 8, and the five added pixels are zeros. The result
        // therefore may hold more pixels than the caller supplied.
        const size_t n = (ch.size() / 4 + 7) / 8 * 8;  // whole groups of eight
        ch.resize(4 * n, 0.0f);
        const bool multi = path.kind != Kind::Single2d && path.kind != Kind::Single3d &&
                           path.kind != Kind::Convert;
        // The argument names the constants the path may read; the rest are poisoned. The
        // single-pixel writes and the conversion pass 0, so they must work with none. A path that
        // starts to use another constant needs it added to its mask, or it will compute with
        // poison.
        auto blocks = poisoned_blocks(multi ? multi_pixel_reads(tier(), path.layout) : 0);
        // one row, or a 3D image written in its last row of its last slice
        const bool three_d = path.kind == Kind::Single3d;
        // The extra pixel of width leaves room for the span case below, which shifts the whole row
        // by 4 bytes and so ends 4 bytes into that pixel.
        host::Image img(int(n) + 1, three_d ? 2 : 1, three_d ? 2 : 1);
        ImageRecord rec = three_d ? host::record_3d(img, *blocks) : host::record_2d(img, *blocks);
        // out is where the results are read back and must match the place the path writes to.
        unsigned char* out = static_cast<unsigned char*>(rec.data);
        if (three_d) out = reinterpret_cast<unsigned char*>(img.pixel(0, 1, 1));
        if (path.kind == Kind::SpanSingles) {
            // Pixels are 8 bytes apart, so from this start their offsets alternate between 4 and
            // 12 within a 16-byte unit and never reach a boundary. That keeps the span write on
            // single steps for the full row. The record and out have to move together.
            rec.data = out = img.data() + 4;  // no pixel 16-byte aligned
        }
        std::vector<Words> result(n);
        const float* c = ch.data();
        // Gathers one channel of consecutive pixels into a plane: first = 8 and channel = 2 read
        // c[34], c[38], c[42] and so on.
        auto planar = [&](size_t first, int channel, int lanes, float* dst) {
            for (int k = 0; k < lanes; ++k) dst[k] = c[4 * (first + k) + channel];
        };
        switch (path.kind) {
        case Kind::Single2d:
        case Kind::Single3d: {
            auto f = transposed<tovan_write_f_fn>(three_d ? TOVAN_T_WRITE_3D_FI : TOVAN_T_WRITE_2D_FI);
            // The 2D position carries 77 as its third coordinate, which must not influence the
            // address, because the words are read back from row 0.
            for (size_t i = 0; i < n; ++i) f(&rec, _mm_loadu_ps(c + 4 * i), three_d ? position(int(i), 1, 1, 5) : position(int(i), 0, 77, 5));
            break;
        }
        case Kind::Convert: {
            auto f = transposed<tovan_convert_pixel_fn>(TOVAN_T_CONVERT_PIXEL);
            // The conversion takes plain pointers instead of the record and fills 8 bytes for each
            // pixel.
            for (size_t i = 0; i < n; ++i) f(c + 4 * i, out + 8 * i);
            break;
        }
        case Kind::Four: {
            const bool t = path.layout == Layout::Transposed;
            auto f = write4(path.layout);
            for (size_t g = 0; g < n; g += 4) {
                __m128 v[4];
                // Transposed, v[k] holds channel k of four pixels; plain, it holds the four
                // channels of pixel g + k.
                for (int k = 0; k < 4; ++k) {
                    // _mm_load_ps faults on an address that is not 16-byte aligned, hence the
                    // alignas.
                    alignas(16) float lanes[4];
                    if (t) planar(g, k, 4, lanes);
                    else std::memcpy(lanes, c + 4 * (g + k), 16);
                    v[k] = _mm_load_ps(lanes);
                }
                f(&rec, v[0], v[1], v[2], v[3], position(int(g), 0, 99, -7));
            }
            break;
        }
        case Kind::Eight: {
            const bool t = path.layout == Layout::Transposed;
            for (size_t g = 0; g < n; g += 8) {
                float v[4][8];
                // Transposed, row k is channel k of all eight pixels. Plain, row k pairs two
                // pixels, k in the low half and k + 4 in the high half, so row 1 of the first
                // group holds pixels 1 and 5.
                for (int k = 0; k < 4; ++k) {
                    if (t) {
                        planar(g, k, 8, v[k]);
                    } else {
                        std::memcpy(v[k], c + 4 * (g + k), 16);
                        std::memcpy(v[k] + 4, c + 4 * (g + 4 + k), 16);
                    }
                }
                write8(path.layout, &rec, v, position(int(g), 0, 99, -7));
            }
            break;
        }
        case Kind::SpanGroups:
        case Kind::SpanSingles: {
            int32_t r;
            // The whole row goes through one call, from aligned sources in both layouts, so the
            // alignment of the destination is what differs between the two span kinds.
            if (path.layout == Layout::Plain) {
                Floats src(4 * n);
                std::memcpy(src.data(), c, 16 * n);
                r = plain<tovan_span_write_fn>(TOVAN_PLAIN_WRITE_ARRAY_2D_FI)(&rec, 0, 0, n, src.data());
            } else {
                Floats p[4] = {Floats(n), Floats(n), Floats(n), Floats(n)};
                for (int k = 0; k < 4; ++k) planar(0, k, int(n), p[k].data());
                r = transposed<tovan_span_write_transposed_fn>(TOVAN_T_WRITE_ARRAY_2D_FI)(
                    &rec, 0, 0, n, p[0].data(), p[1].data(), p[2].data(), p[3].data());
            }
            EXPECT_EQ(r, 1);
            break;
        }
        }
        // Every path ends here, so the stored bytes themselves are compared, whichever way they
        // were written.
        for (size_t i = 0; i < n; ++i) result[i] = pixel_at(reinterpret_cast<const uint16_t*>(out + 8 * i));
        return result;
    }

    // every float input through every path, against the reference
    void check_all_paths(const std::vector<float>& values) {
        // Pads with zeros to whole pixels, as encode() requires: the 131087 half steps become
        // 131088 channels.
        std::vector<float> ch = values;
        ch.resize((ch.size() + 3) / 4 * 4, 0.0f);
        for (const Path& path : kFloatPaths) {
            std::vector<Words> got = encode(path, ch);
            int bad = 0;
            // Bounded by the input and not by got, which may end in padding pixels.
            for (size_t i = 0; i < ch.size(); ++i) {
                uint16_t want = ref::encode(ch[i]);
                uint16_t have = got[i / 4][i % 4];
                // bad counts each mismatch, but only the first five are printed, so a broken path
                // does not flood the log; the total is reported after the loop.
                if (want != have && bad++ < 5)
                    ADD_FAILURE() << path.name << ": " << ch[i] << " (0x" << std::hex
                                  << ref::bits_of(ch[i]) << ") stored 0x" << have << ", want 0x"
                                  << want;
            }
            EXPECT_EQ(bad, 0) << path.name;
        }
    }
};

// Pins the reference to literal words, since the other tests trust it. A channel f maps to (f + 1)
// * 16384, rounded to nearest with ties to even, then clamped: 0.5 gives 24576, 3.0 gives 65536
// and is held at 65535, and 1 + 3/32768 gives 32769.5 and goes to 32770. NaN counts as the top of
// the range.
TEST(CodecReference, MatchesWorkedExamples) {
    const struct { float f; uint16_t w; } cases[] = {
        {0.0f, 16384}, {1.0f, 32768}, {-1.0f, 0}, {3.0f, 65535}, {NAN, 65535}, {INFINITY, 65535},
        {-INFINITY, 0}, {-1e30f, 0}, {-2.0f, 0}, {1e30f, 65535}, {0.5f, 24576}, {0.25f, 20480},
        {2.0f, 49152}, {-0.5f, 8192}, {1.0f / 32768, 16384}, {3.0f / 32768, 16386},
        {1.0f + 1.0f / 32768, 32768}, {1.0f + 3.0f / 32768, 32770}};
    for (auto c : cases) EXPECT_EQ(ref::encode(c.f), c.w) << c.f;
    EXPECT_EQ(ref::decode(0), -1.0f);
    EXPECT_EQ(ref::decode(16384), 0.0f);
    EXPECT_EQ(ref::decode(32768), 1.0f);
    EXPECT_EQ(ref::decode(65535), 2.99993896484375f);
    // ASSERT stops at the first word that fails to come back, where EXPECT could report 65536
    // times.
    for (uint32_t w = 0; w < 65536; ++w) ASSERT_EQ(ref::encode(ref::decode(uint16_t(w))), w);
    EXPECT_EQ(ref::encode_signed(40000), 0x7FFF);
    EXPECT_EQ(ref::encode_signed(-40000), 0x8000);
    EXPECT_EQ(ref::encode_signed(-1), 0xFFFF);
    EXPECT_EQ(ref::decode_signed(Words{0x8000, 0x7FFF, 0xFFFF, 0}), (ref::IntPixel{-32768, 32767, -1, 0}));
    EXPECT_EQ(ref::decode_unsigned(Words{0xFFFF, 0, 0x8000, 1}), (ref::IntPixel{65535, 0, 32768, 1}));
    EXPECT_EQ(ref::encode_unsigned(70000), 65535);
    EXPECT_EQ(ref::encode_unsigned(0xFFFFFFFFu), 65535);
    EXPECT_EQ(ref::encode_unsigned(0x80000000u), 65535);
    EXPECT_EQ(ref::encode_unsigned(65535), 65535);
}

TEST_P(Codec, EveryDecodedWordEncodesBack) { check_all_paths(all_decoded_words()); }
TEST_P(Codec, EveryStepAndTie) { check_all_paths(all_half_steps()); }
TEST_P(Codec, EdgeValues) { check_all_paths(edge_values()); }
TEST_P(Codec, RandomBitPatterns) { check_all_paths(random_bit_patterns()); }

// literal words of the float write
TEST_P(Codec, FloatWriteSaturatesAndRounds) {
    const Path& single = kFloatPaths[0];
    // Twelve channels make three pixels; the padding pixels after them are not examined.
    std::vector<Words> got = encode(single, {0.0f, 1.0f, -1.0f, 3.0f, NAN, INFINITY, -INFINITY, -1e30f,
                                             0.5f, 0.25f, 2.0f, -0.5f});
    EXPECT_EQ(got[0], (Words{16384, 32768, 0, 65535}));
    EXPECT_EQ(got[1], (Words{65535, 65535, 0, 0}));
    EXPECT_EQ(got[2], (Words{24576, 20480, 49152, 8192}));
}

// ---- integer encodes --------------------------------------------------------------

std::vector<int32_t> integer_inputs() {
    // The list is padded to a multiple of four at the end, because IntegerCodec::encode drops a
    // partial pixel while the checking loop indexes every channel.
    std::vector<int32_t> v;
    // Covers the signed limits, the unsigned limit at 65535, and values beyond 16 bits on either
    // side.
    for (int32_t i = -70000; i <= 70000; ++i) v.push_back(i);
    // Patterns whose halves mislead a narrowing that merely keeps the low 16 bits: 0x00010000
    // would store 0 where both the signed and the unsigned write must saturate. 0xFFFF8000 is
    // exactly -32768 and must pass unclamped when signed.
    for (uint32_t u : {0x80000000u, 0x80000001u, 0xFFFFFFFFu, 0xFFFF0000u, 0x7FFFFFFFu, 0x00010000u,
                       0x0001FFFFu, 0x7FFF8000u, 0x80008000u, 0xFFFF8000u})
        v.push_back(int32_t(u));
    std::mt19937 rng(7);
    for (int i = 0; i < 65536; ++i) v.push_back(int32_t(rng()));
    while (v.size() % 4) v.push_back(0);
    return v;
}

// slot indexes the transposed function table; is_unsigned selects both the reference function and
// the constants left readable.
struct IntPath {
    const char* name;
    int slot;
    bool three_d, is_unsigned;
};
// WorkedExamples takes entries 0 and 2 by index, so the order matters.
const IntPath kIntPaths[] = {
    {"signed 2D write", TOVAN_T_WRITE_2D_II, false, false},
    {"signed 3D write", TOVAN_T_WRITE_3D_II, true, false},
    {"unsigned 2D write", TOVAN_T_WRITE_2D_UI, false, true},
    {"unsigned 3D write", TOVAN_T_WRITE_3D_UI, true, true},
};

class IntegerCodec : public TierTest {
protected:
    std::vector<Words> encode(const IntPath& path, const std::vector<int32_t>& ch) {
        // The unsigned writes may read these two constants; the signed ones must manage with
        // everything poisoned.
        auto blocks = poisoned_blocks(path.is_unsigned ? kHalfRangeBias | kWordSignFlip : 0);
        const size_t n = ch.size() / 4;
        host::Image img(int(n), 2, 2);
        ImageRecord rec = path.three_d ? host::record_3d(img, *blocks) : host::record_2d(img, *blocks);
        auto f = transposed<tovan_write_int_fn>(path.slot);
        for (size_t i = 0; i < n; ++i)
            f(&rec, _mm_loadu_si128(reinterpret_cast<const __m128i*>(ch.data() + 4 * i)),
              position(int(i), 1, 1));
        std::vector<Words> got(n);
        // Both kinds are given position (i, 1, 1). The 3D write lands in slice 1, while the 2D
        // write must ignore the third coordinate and land in slice 0.
        for (size_t i = 0; i < n; ++i) got[i] = pixel_at(img.pixel(int(i), 1, path.three_d ? 1 : 0));
        return got;
    }
};

TEST_P(IntegerCodec, AgainstReference) {
    const std::vector<int32_t> ch = integer_inputs();
    for (const IntPath& path : kIntPaths) {
        std::vector<Words> got = encode(path, ch);
        int bad = 0;
        for (size_t i = 0; i < ch.size(); ++i) {
            // The same 32 bits are read as signed or unsigned depending on the path: -1 stores
            // 0xFFFF either way, but -2 stores 0xFFFE signed and 0xFFFF unsigned.
            uint16_t want = path.is_unsigned ? ref::encode_unsigned(uint32_t(ch[i]))
                                             : ref::encode_signed(ch[i]);
            uint16_t have = got[i / 4][i % 4];
            if (want != have && bad++ < 5)
                ADD_FAILURE() << path.name << ": " << ch[i] << " stored " << have << ", want " << want;
        }
        EXPECT_EQ(bad, 0) << path.name;
    }
}

// literal words; a channel with bit 31 set is a huge unsigned value and saturates
TEST_P(IntegerCodec, WorkedExamples) {
    // 32768 and -32769 lie one step outside the signed range and -32768 is its last value inside.
    auto signed_px = encode(kIntPaths[0], {40000, -40000, -1, 7, 32768, -32769, 0, -32768});
    EXPECT_EQ(signed_px[0], (Words{0x7FFF, 0x8000, 0xFFFF, 0x0007}));
    EXPECT_EQ(signed_px[1], (Words{0x7FFF, 0x8000, 0x0000, 0x8000}));
    // 65536 has a zero low half, so storing 65535 shows that the write saturates and does not
    // wrap.
    auto unsigned_px = encode(kIntPaths[2], {70000, 65535, -1, int32_t(0x80000000u), 65536, 0, 1, 32768});
    EXPECT_EQ(unsigned_px[0], (Words{65535, 65535, 65535, 65535}));
    EXPECT_EQ(unsigned_px[1], (Words{65535, 0, 1, 32768}));
}

// TEST_P bodies run only through an instantiation, so a new parameterised suite needs its own line
// here.
INSTANTIATE_TEST_SUITE_P(Tiers, Codec, WT_ALL_TIERS);
INSTANTIATE_TEST_SUITE_P(Tiers, IntegerCodec, WT_ALL_TIERS);

}  // namespace
