// Where the writes store: exactly the bytes of the written pixels change (on
// canary-filled images with padded pitches), span writes at every start
// alignment equal single-pixel writes, the plain eight-pixel pairing, and
// writes at the very edge of an image placed against inaccessible pages.
#include "write_support.h"

#include <cmath>
#include <cstdint>
#include <sstream>

namespace {

using namespace wt;
using ref::Words;

// Stored little-endian, so untouched bytes read 0x57 at even offsets and 0x13 at odd ones. As a
// word it is 4951, which no colour_channel value encodes to, since those all give multiples of
// 1024.
constexpr uint16_t kCanary = 0x1357;

// Copies the whole span, row and slice padding included, so a store into the padding shows up like
// one into a pixel.
std::vector<uint8_t> snapshot(const host::Image& img) {
    return std::vector<uint8_t>(img.data(), img.data() + img.span_bytes());
}

// The coordinates name the pixel where the store should land, which for a 2D write means z is 0
// whatever the position's lane 2 held. px holds its four encoded words, 8 bytes.
struct Written {
    int x, y, z;
    Words px;
};

// every byte of the image as before, except the written pixels
void expect_only(const host::Image& img, const std::vector<uint8_t>& before,
                 const std::vector<Written>& written, const std::string& what) {
    // Builds the expected image by patching the old bytes, so a missing store and a stray one both
    // surface as a mismatch in the same comparison.
    std::vector<uint8_t> want = before;
    for (const Written& w : written) {
        size_t at = reinterpret_cast<unsigned char*>(img.pixel(w.x, w.y, w.z)) - img.data();
        std::memcpy(want.data() + at, w.px.data(), 8);
    }
    std::vector<uint8_t> have = snapshot(img);
    // Stops at the first differing byte, because one misplaced pixel would otherwise report many.
    // The failure is non-fatal, so the caller goes on to its next case.
    for (size_t i = 0; i < want.size(); ++i)
        if (want[i] != have[i]) {
            ADD_FAILURE() << what << ": byte " << i << " is 0x" << std::hex << int(have[i])
                          << ", want 0x" << int(want[i]);
            return;
        }
}

// colours whose channels all encode to distinct words, none the canary
float colour_channel(int pixel, int channel) { return -0.75f + 0.0625f * float(4 * pixel + channel); }
// The reference encoder maps 0.5 to 24576 and -0.5 to 8192, that is (x + 1) * 16384. Pixel 0
// therefore becomes 4096, 5120, 6144, 7168, and pixel 1 carries on at 8192, so swapped channels or
// pixels cannot go unnoticed.
Words colour_pixel(int pixel) {
    Words p;
    for (int c = 0; c < 4; ++c) p[c] = ref::encode(colour_channel(pixel, c));
    return p;
}

class Writes : public TierTest {};

// ---- single pixels -----------------------------------------------------------------

// A 3D record with padded pitches for every single-pixel write: a 2D write
// must ignore lanes 2 and 3 of its position, a 3D write lane 3.
TEST_P(Writes, SinglePixelWritesStoreOnlyTheirPixel) {
    // The six writes share this one set of blocks, so the two entries left intact are the union of
    // what they may read. Reading another entry picks up poison and spoils the stored words.
    auto blocks = poisoned_blocks(kHalfRangeBias | kWordSignFlip);
    const __m128 fcolour = _mm_setr_ps(0.5f, 0.25f, 2.0f, -0.5f);
    const Words fwords{{24576, 20480, 49152, 8192}};
    // Signed input saturates to 16 bits: 40000 becomes 0x7FFF and -40000 becomes 0x8000, while -1
    // and 7 fit and keep their low words.
    const __m128i scolour = _mm_setr_epi32(40000, -40000, -1, 7);
    const Words swords{{0x7FFF, 0x8000, 0xFFFF, 0x0007}};
    // The lanes count as unsigned 32-bit values, so -1 and 0x80000000 are huge and clamp to 65535.
    // A signed clamp would turn them into 0.
    const __m128i ucolour = _mm_setr_epi32(70000, 65535, -1, int32_t(0x80000000u));
    const Words uwords{{65535, 65535, 65535, 65535}};
    enum { F, S, U };
    const struct { const char* name; int slot; bool three_d; int kind; Words want; } cases[] = {
        {"2D float", TOVAN_T_WRITE_2D_FI, false, F, fwords},
        {"3D float", TOVAN_T_WRITE_3D_FI, true, F, fwords},
        {"2D signed", TOVAN_T_WRITE_2D_II, false, S, swords},
        {"3D signed", TOVAN_T_WRITE_3D_II, true, S, swords},
        {"2D unsigned", TOVAN_T_WRITE_2D_UI, false, U, uwords},
        {"3D unsigned", TOVAN_T_WRITE_3D_UI, true, U, uwords},
    };
    for (const auto& c : cases) {
        // A fresh image for each case keeps one write from hiding another. Rows are 64 bytes apart
        // and slices 232, so pixel (3, 1, 2) lies at 2 * 232 + 64 + 3 * 8 = 552, an offset that
        // tight pitches would not give.
        host::Image img(5, 3, 3, 5 * 8 + 24, (5 * 8 + 24) * 3 + 40, host::Guard::None, kCanary);
        ImageRecord rec = host::record_3d(img, *blocks);
        const std::vector<uint8_t> before = snapshot(img);
        // For the 2D writes lane 2 names a real slice, so a write that used it would land in slice
        // 2 and fail the comparison against slice 0.
        const __m128i pos = c.three_d ? position(3, 1, 2, 0x40000000) : position(3, 1, 2, -9);
        if (c.kind == F) transposed<tovan_write_f_fn>(c.slot)(&rec, fcolour, pos);
        else transposed<tovan_write_int_fn>(c.slot)(&rec, c.kind == S ? scolour : ucolour, pos);
        expect_only(img, before, {{3, 1, c.three_d ? 2 : 0, c.want}}, c.name);
    }
}

TEST_P(Writes, SinglePixelAddressUsesRowPitch) {
    // With all the entries poisoned, the single float write has to produce its words without help
    // from the constant blocks.
    auto blocks = poisoned_blocks(0);
    host::Image img(4, 2, 1, 64, 0, host::Guard::None, kCanary);
    ImageRecord rec = host::record_2d(img, *blocks);
    transposed<tovan_write_f_fn>(TOVAN_T_WRITE_2D_FI)(&rec, _mm_set1_ps(1.0f), position(2, 1));
    for (size_t i = 0; i < img.span_bytes(); ++i) {
        // The expected range is worked out by hand rather than through img.pixel, which
        // expect_only relies on. Pixel (2, 1) starts at 1 * 64 + 2 * 8 = 80, and 1.0 encodes to
        // 0x8000, stored as 0x00 then 0x80.
        uint8_t want = (i >= 80 && i < 88) ? ((i & 1) ? 0x80 : 0x00) : ((i & 1) ? 0x13 : 0x57);
        ASSERT_EQ(img.data()[i], want) << "byte " << i;
    }
}

// reads exactly 16 bytes and writes exactly 8, at any alignment of either pointer
TEST_P(Writes, PixelConversionAtAnyAlignment) {
    auto convert = transposed<tovan_convert_pixel_fn>(TOVAN_T_CONVERT_PIXEL);
    const float colour[4] = {0.5f, 0.25f, 2.0f, -0.5f};
    const uint16_t words[4] = {24576, 20480, 49152, 8192};
    for (int s = 0; s < 16; ++s)
        for (int d = 0; d < 16; ++d) {
            // Both arrays are 16-byte aligned, so s and d are the actual misalignments. The
            // largest offset, 15, needs 31 source and 23 destination bytes, which leaves room
            // behind the store for the 0xEE check.
            alignas(16) unsigned char src[48], dst[40];
            std::memset(dst, 0xEE, sizeof dst);
            std::memcpy(src + s, colour, 16);
            convert(reinterpret_cast<const float*>(src + s), dst + d);
            for (int i = 0; i < 40; ++i) {
                uint8_t want = (i >= d && i < d + 8) ? reinterpret_cast<const uint8_t*>(words)[i - d] : 0xEE;
                ASSERT_EQ(dst[i], want) << "source +" << s << ", destination +" << d << ", byte " << i;
            }
        }
    // source and destination ending at an inaccessible page
    host::Image src(2, 1, 1, 0, 0, host::Guard::After), dst(1, 1, 1, 0, 0, host::Guard::After);
    std::memcpy(src.data(), colour, 16);
    convert(reinterpret_cast<const float*>(src.data()), dst.data());
    EXPECT_EQ(pixel_at(dst.pixel(0)), (Words{24576, 20480, 49152, 8192}));
}

// ---- four and eight pixels ---------------------------------------------------------------

// plain: argument k holds pixel k (in lanes 0-3) and pixel k + 4 (in lanes
// 4-7 of the eight-pixel write); transposed: argument k is channel k
TEST_P(Writes, FourAndEightPixelWritesStoreOnlyTheirPixels) {
    for (int n : {4, 8})
        for (Layout layout : {Layout::Plain, Layout::Transposed}) {
            const bool t = layout == Layout::Transposed;
            auto blocks = poisoned_blocks(multi_pixel_reads(tier(), layout));
            host::Image img(12, 3, 1, 12 * 8 + 16, 0, host::Guard::None, kCanary);
            ImageRecord rec = host::record_2d(img, *blocks);
            float v[4][8];
            for (int k = 0; k < 4; ++k)
                for (int j = 0; j < 8; ++j)
                    v[k][j] = t ? colour_channel(j, k) : colour_channel(k + 4 * (j / 4), j % 4);
            const std::vector<uint8_t> before = snapshot(img);
            // Lanes 2 and 3 hold junk that these 2D writes must ignore. Eight pixels from x = 3
            // end at x = 10, leaving canary pixels on both sides within the row.
            const __m128i pos = position(3, 1, 7, -7);
            if (n == 4)
                write4(layout)(&rec, _mm_loadu_ps(v[0]), _mm_loadu_ps(v[1]), _mm_loadu_ps(v[2]),
                               _mm_loadu_ps(v[3]), pos);
            else
                write8(layout, &rec, v, pos);
            std::vector<Written> want;
            for (int j = 0; j < n; ++j) want.push_back({3 + j, 1, 0, colour_pixel(j)});
            expect_only(img, before, want, std::to_string(n) + (t ? " transposed" : " plain"));
        }
}

// ---- runs of one row -------------------------------------------------------------------------

// colours for a span, with values that only saturate
float span_channel(size_t i, int c) {
    static const float odd[] = {-INFINITY, -5.0f, NAN, INFINITY, 1e30f, -1.0f, 3.0f};
    // Pixel 2, channel 3 takes entry (2 * 3 + 3) % 7 = 2, the NaN. Pixels 0 to 8 between them
    // reach all seven entries, so a span of nine covers the whole table.
    if ((i + c) % 5 == 0) return odd[(i * 3 + c) % 7];
    return colour_channel(int(i % 12), c);
}

// Holds the same colours twice, interleaved for the plain span write and as four planes for the
// transposed one. Elements of type __m128 keep the arrays 16-byte aligned, which the _mm_load_ps
// in the span test requires.
struct SpanSource {
    std::vector<__m128> rgba, r, g, b, a;
    // The extra element gives a count of 0 a real pointer and rounds the planes up: nine pixels
    // need 9 / 4 + 1 = 3 vectors per plane.
    explicit SpanSource(size_t n) : rgba(n + 1), r(n / 4 + 1), g(n / 4 + 1), b(n / 4 + 1), a(n / 4 + 1) {
        float* planes[4] = {f(r), f(g), f(b), f(a)};
        for (size_t i = 0; i < n; ++i)
            for (int c = 0; c < 4; ++c) f(rgba)[4 * i + c] = planes[c][i] = span_channel(i, c);
    }
    static float* f(std::vector<__m128>& v) { return reinterpret_cast<float*>(v.data()); }
};

// Spans starting 16-, 8- and 4-byte aligned (the record's data pointer moved
// by 4 bytes), count 0 to 9, against the same pixels written one by one.
TEST_P(Writes, SpanWritesEqualSinglePixelWrites) {
    auto single = transposed<tovan_write_f_fn>(TOVAN_T_WRITE_2D_FI);
    auto span_plain = plain<tovan_span_write_fn>(TOVAN_PLAIN_WRITE_ARRAY_2D_FI);
    auto span_t = transposed<tovan_span_write_transposed_fn>(TOVAN_T_WRITE_ARRAY_2D_FI);
    for (Layout layout : {Layout::Plain, Layout::Transposed}) {
        auto blocks = poisoned_blocks(multi_pixel_reads(tier(), layout));
        // The reference writes get fully poisoned blocks, since the single float write needs no
        // entry. Only the span write is granted the entries of its tier and layout.
        auto single_blocks = poisoned_blocks(0);
        for (int shift : {0, 4})
            for (int x = 0; x < 4; ++x)
                for (size_t count = 0; count <= 9; ++count) {
                    std::ostringstream what;
                    what << (layout == Layout::Plain ? "plain" : "transposed") << ", start "
                         << (shift + 8 * x) % 16 << " past 16, count " << count;
                    SpanSource src(count);
                    host::Image got(16, 3, 1, 16 * 8 + 8, 0, host::Guard::None, kCanary);
                    host::Image want(16, 3, 1, 16 * 8 + 8, 0, host::Guard::None, kCanary);
                    ImageRecord rg = host::record_2d(got, *blocks), rw = host::record_2d(want, *single_blocks);
                    // Both records move by the same amount, so whole snapshots stay comparable.
                    // The furthest pixel is x = 3 + 8 = 11 in row 1 of a 16 by 3 image, so the
                    // shifted stores remain inside it.
                    rg.data = got.data() + shift;
                    rw.data = want.data() + shift;
                    int32_t r = layout == Layout::Plain
                                    ? span_plain(&rg, x, 1, count, SpanSource::f(src.rgba))
                                    : span_t(&rg, x, 1, count, SpanSource::f(src.r), SpanSource::f(src.g),
                                             SpanSource::f(src.b), SpanSource::f(src.a));
                    // The result is 1 for an empty span too, and the snapshot comparison then
                    // demands that no byte changed.
                    EXPECT_EQ(r, 1) << what.str();
                    for (size_t i = 0; i < count; ++i)
                        single(&rw, _mm_load_ps(SpanSource::f(src.rgba) + 4 * i), position(x + int(i), 1));
                    ASSERT_EQ(snapshot(got), snapshot(want)) << what.str();
                }
    }
}

TEST_P(Writes, EightWideSpanWriteDoesNothing) {
    // The entry is called without arguments, so its return value is all there is to check.
    EXPECT_EQ(transposed<tovan_span_write8_fn>(TOVAN_T_WRITE8_ARRAY_2D_FI)(), 1);
}

// ---- the edges of the image's memory ---------------------------------------------------------

// Every write at the last (or first) pixels of an image whose memory ends (or
// starts) at an inaccessible page: a store or load beyond them faults.
TEST_P(Writes, WritesAtTheEdgeOfMemoryStayInside) {
    for (host::Guard guard : {host::Guard::After, host::Guard::Before})
        for (int width : {9, 10, 12}) {
            const bool after = guard == host::Guard::After;
            // One set of blocks serves all the kinds of write below, so it leaves intact the union
            // of the entries they may read. kAbsMask and constants_a stay poisoned.
            auto blocks = poisoned_blocks(kMinusOne | kLowWordMask | kHalfRangeBias | kWordSignFlip);
            host::Image img(width, 2, 2, 0, 0, guard, kCanary);
            ImageRecord rec = host::record_3d(img, *blocks);
            const int y = after ? 1 : 0, z = after ? 1 : 0;
            const int last = after ? width - 1 : 0;
            // The three stores hit the same pixel, so the check after them sees the last one. The
            // earlier two are here to fault if they reach past the pixel.
            transposed<tovan_write_f_fn>(TOVAN_T_WRITE_3D_FI)(&rec, _mm_set1_ps(0.5f), position(last, y, z));
            transposed<tovan_write_int_fn>(TOVAN_T_WRITE_3D_UI)(&rec, _mm_set1_epi32(7), position(last, y, z));
            transposed<tovan_write_int_fn>(TOVAN_T_WRITE_3D_II)(&rec, _mm_set1_epi32(7), position(last, y, z));
            EXPECT_EQ(pixel_at(img.pixel(last, y, z)), (Words{7, 7, 7, 7}));

            // 2D writes of the last row of the last slice (or the first row)
            ImageRecord row = host::record_2d(img, *blocks);
            // Moving the base makes the chosen row row 0 of the record, so the 2D writes can reach
            // the last slice with y = 0.
            row.data = img.pixel(0, y, z);
            const int x4 = after ? width - 4 : 0, x8 = after ? width - 8 : 0;
            for (Layout layout : {Layout::Plain, Layout::Transposed}) {
                const bool t = layout == Layout::Transposed;
                const __m128 h = _mm_set1_ps(0.5f);
                write4(layout)(&row, h, h, h, h, position(x4, 0));
                float v[4][8];
                for (auto& lanes : v) std::fill(lanes, lanes + 8, 0.5f);
                write8(layout, &row, v, position(x8, 0));
                for (size_t count = 1; count <= 9 && count <= size_t(width); ++count) {
                    SpanSource src(count);
                    // Against the page behind, the span is placed to end on the last pixel
                    // whatever its count. With width 9 and count 4 it starts at x = 5.
                    const intptr_t x = after ? width - intptr_t(count) : 0;
                    int32_t r = t ? transposed<tovan_span_write_transposed_fn>(TOVAN_T_WRITE_ARRAY_2D_FI)(
                                        &row, x, 0, count, SpanSource::f(src.r), SpanSource::f(src.g),
                                        SpanSource::f(src.b), SpanSource::f(src.a))
                                  : plain<tovan_span_write_fn>(TOVAN_PLAIN_WRITE_ARRAY_2D_FI)(
                                        &row, x, 0, count, SpanSource::f(src.rgba));
                    EXPECT_EQ(r, 1);
                    // Checks the span's final pixel, which in the After case is the one touching
                    // the inaccessible page.
                    EXPECT_EQ(pixel_at(img.pixel(int(x + intptr_t(count) - 1), y, z)),
                              ref::encode(SpanSource::f(src.rgba) + 4 * (count - 1)));
                }
            }
        }
}

// The macro supplies two arguments, the tier values and the function that names them. Tiers the
// processor lacks are still instantiated and skip themselves in SetUp.
INSTANTIATE_TEST_SUITE_P(Tiers, Writes, WT_ALL_TIERS);

}  // namespace
