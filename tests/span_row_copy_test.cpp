// Span reads of nearest clamp to border (values 1 and 9) with their row
// copy: fixed spans whose every element is known, random spans on images
// against inaccessible pages checked against the four-wide read (the copy's
// elements may take the column left of it, where the element's own x rounds
// up to a whole number), spans that must leave the row path, and layouts
// and tiers identical.
#include "span_support.h"

#include <sys/mman.h>

#include <limits>
#include <random>

namespace {

using namespace span_test;

const float kNaN = std::numeric_limits<float>::quiet_NaN();

Vec4 decoded(const host::Image& img, int x, int y) {
    const uint16_t* p = img.pixel(x, y);
    return {float(int(p[0]) - 16384) / 16384.0f, float(int(p[1]) - 16384) / 16384.0f,
            float(int(p[2]) - 16384) / 16384.0f, float(int(p[3]) - 16384) / 16384.0f};
}

// ---- spans whose every element is known ------------------------------------------------

// Element i holds pixel (column[i], row), or zeros where column[i] is -1;
// spans with more elements than columns listed continue one column per
// element from the last listed run (`from` onward: first + i - from).
struct Known {
    const char* what;
    unsigned value;
    int w, h;
    SpanCase span;  // coordinates as passed (normalized values unscaled here)
    int row;
    std::vector<int> columns;
};

std::vector<int> run(int first, int n) {
    std::vector<int> c(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) c[size_t(i)] = first + i;
    return c;
}
std::vector<int> join(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
const std::vector<int> kZero4 = {-1, -1, -1, -1};

const std::vector<Known>& known_spans() {
    const float frac_below_one = 1.0f - 1.0f / 16384.0f;  // 0.99993896484375
    static const std::vector<Known> k = {
        {"zeros, left end, copy, right end, zeros", 1, 8, 4, {"", 0, 20, -5.25f, 2.5f, 1, 0}, 2,
         join({kZero4, {-1, -1, 0, 1}, run(2, 4), {6, 7, -1, -1}, kZero4})},
        {"left end with one inside element", 1, 8, 3, {"", 0, 16, -2.5f, 1.25f, 1, 0}, 1,
         join({{-1, -1, -1, 0}, run(1, 4), {5, 6, 7, -1}, kZero4})},
        {"a whole group inside at the right end", 1, 8, 3, {"", 0, 16, 0.75f, 1.0f, 1, 0}, 1,
         join({run(0, 8), kZero4, kZero4})},
        // from element 24 on, origin.x + index rounds up to the next whole
        // number; the copy keeps following the exact sum, the right end the
        // elements' own x
        {"the copy one column left of the rounded x", 1, 1100, 2, {"", 0, 100, 1000.0f + frac_below_one, 0.5f, 1, 0},
         0, join({run(1000, 96), {1097, 1098, 1099, -1}})},
        {"element 3 rounds up to 513", 1, 4096, 1, {"", 0, 4, 510.0f - 1.0f / 32768.0f, 0.0f, 1, 0}, 0,
         run(509, 4)},
        {"integral origin reads origin + index", 1, 64, 2, {"", -3, 40, 7.0f, 1.0f, 1, 0}, 1, run(4, 40)},
        // x rounded at the magnitude of -3000 would be a whole number when
        // the row starts: the copy starts at the column of the element's index
        {"far left of the row, a fraction near 1", 1, 16, 1, {"", -3000, 3016, 1.0f - 1.0f / 1048576.0f, 0.0f, 1, 0},
         0, join({std::vector<int>(3000, -1), run(0, 16)})},
        {"row -0.0 is row 0", 1, 8, 2, {"", 0, 8, 0.0f, -0.0f, 1, 0}, 0, run(0, 8)},
        {"step.y -0.0 passes", 1, 8, 2, {"", 0, 8, 0.0f, 1.5f, 1, -0.0f}, 1, run(0, 8)},
        {"row at the height", 1, 8, 2, {"", 0, 8, 0.0f, 2.0f, 1, 0}, 0, join({kZero4, kZero4})},
        {"row above", 1, 8, 2, {"", 0, 8, 0.0f, -0.5f, 1, 0}, 0, join({kZero4, kZero4})},
        {"NaN row", 1, 8, 2, {"", 0, 8, 0.0f, kNaN, 1, 0}, 0, join({kZero4, kZero4})},
        {"NaN step.y", 1, 8, 2, {"", 0, 8, 0.0f, 1.0f, 1, kNaN}, 0, join({kZero4, kZero4})},
        {"NaN step.x", 1, 8, 2, {"", 0, 8, 0.0f, 1.0f, kNaN, 0}, 0, join({kZero4, kZero4})},
        // the fraction equals the gate's bound: the generic loop, same values
        {"fraction at the bound", 1, 8, 2, {"", 0, 2, 1.0f - 1.0f / 8388608.0f, 1.0f, 1, 0}, 1, {0, 1, 3, 4}},
        {"normalized: one element inside", 9, 15, 6, {"", 3, 3, -2.41f, 0.71f, 1, 0}, 4, {8, -1, -1, -1}},
        {"normalized: the first element inside", 9, 4, 3, {"", 0, 4, 0.2f, 0.5f, 1, 0}, 1, {0, -1, -1, -1}},
        {"normalized: inside in the straddling group", 9, 8, 3, {"", 0, 8, -1.75f, 0.5f, 1, 0}, 1,
         {-1, -1, 2, -1, -1, -1, -1, -1}},
        {"normalized: the row unscaled is outside", 9, 8, 3, {"", 0, 4, 0.25f, 3.0f, 1, 0}, 0, kZero4},
    };
    return k;
}

TEST(SpanRowCopy, KnownSpans) {
    Env& e = env();
    for (const Known& c : known_spans()) {
        host::Image img(c.w, c.h);
        img.randomize(uint32_t(c.w * 7 + c.h));
        const ImageRecord r = host::record_2d(img, e.k);
        for (Layout l : {Layout::Plain, Layout::Transposed})
            for (Tier t : e.tiers)
                for (unsigned shifted : {0u, 0xFu, 0x6u}) {
                    host::SpanBuffer buf(l, c.span.count, host::Guard::None, shifted);
                    buf.clear(0x7FC0DEADu);
                    const SpanCase& s = c.span;
                    EXPECT_EQ(host::read_span(e.lib, t, c.value, r, s.start, s.count, s.ox, s.oy, s.dx, s.dy, buf), 0);
                    EXPECT_TRUE(buf.canaries_intact()) << c.what;
                    ASSERT_EQ(c.columns.size(), 4 * buf.groups()) << c.what;
                    for (size_t i = 0; i < c.columns.size(); ++i) {
                        Vec4 got, want{0.0f, 0.0f, 0.0f, 0.0f};
                        buf.element(i, got.data());
                        if (c.columns[i] >= 0) want = decoded(img, c.columns[i], c.row);
                        for (int ch = 0; ch < 4; ++ch)
                            if (bits(got[ch]) != bits(want[ch])) {
                                ADD_FAILURE() << c.what << ", " << (l == Layout::Plain ? "plain" : "transposed") << ", "
                                              << host::tier_name(t) << ": element " << i << " channel " << ch << " is "
                                              << got[ch] << ", want " << want[ch] << " (column " << c.columns[i] << ")";
                                i = c.columns.size();
                                break;
                            }
                    }
                }
    }
}

// ---- random row spans -------------------------------------------------------------------

// Checks one span of value 1 or 9 in every layout and tier: each element
// equals the four-wide read of its group, except that an element of a group
// wholly inside the row whose x rounded up to a whole number may hold the
// column left of it (the copy's exact column); layouts and tiers give the
// same values.
void check_row_span(const host::Image& img, const ImageRecord& r, unsigned v, const SpanCase& s,
                    host::Guard dst_guard, unsigned shifted = 0) {
    Env& e = env();
    const std::vector<GroupCoords> coords = span_coords(s, (s.count + 3) / 4);
    std::vector<Quad> first;
    for (Layout l : {Layout::Plain, Layout::Transposed})
        for (Tier t : e.tiers) {
            host::SpanBuffer buf(l, s.count, dst_guard, shifted);
            buf.clear(0x7FC0DEADu);
            EXPECT_EQ(host::read_span(e.lib, t, v, r, s.start, s.count, s.ox, s.oy, s.dx, s.dy, buf), 0);
            EXPECT_TRUE(buf.canaries_intact()) << describe(s, v, l, t);
            std::vector<Quad> got(buf.groups());
            for (size_t g = 0; g < buf.groups(); ++g) {
                got[g] = stored_group(buf, g);
                const Quad want = read4(e.lib, l, t, v, r, coords[g]);
                bool whole_group_inside = s.oy >= 0.0f && s.oy < r.size[1];
                for (int k = 0; k < 4; ++k)
                    whole_group_inside &= coords[g].x[k] >= 0.0f && coords[g].x[k] < r.size[0];
                for (int k = 0; k < 4; ++k) {
                    bool ok = true;
                    for (int ch = 0; ch < 4; ++ch) ok &= same(got[g][4 * k + ch], want[4 * k + ch]);
                    if (ok) continue;
                    const int64_t index = int64_t(s.start) + int64_t(4 * g) + k;
                    const double exact = double(s.ox) + double(index);
                    const float x = coords[g].x[k];
                    if (v == 1 && whole_group_inside && double(std::trunc(x)) != std::floor(exact)) {
                        const Vec4 left = decoded(img, int(std::floor(exact)), int(s.oy));
                        ok = true;
                        for (int ch = 0; ch < 4; ++ch) ok &= bits(got[g][4 * k + ch]) == bits(left[ch]);
                    }
                    if (!ok) {
                        ADD_FAILURE() << describe(s, v, l, t) << ": element " << 4 * g + size_t(k) << " at x = " << x
                                      << " is neither the four-wide read's value nor the copy's column";
                        return;
                    }
                }
            }
            if (first.empty()) first = got;
            for (size_t g = 0; g < got.size(); ++g)
                for (int i = 0; i < 16; ++i)
                    if (!same(got[g][i], first[g][i])) {
                        ADD_FAILURE() << describe(s, v, l, t) << ": differs from plain " << host::tier_name(e.tiers[0])
                                      << " in group " << g;
                        return;
                    }
        }
}

// Rows inside, across either end, wholly outside, above and below the
// image, on images against inaccessible pages (tight and padded rows), with
// origins whose fraction lies near 1 so that sums round up; destinations
// alternately ending at an inaccessible page.
TEST(SpanRowCopy, RandomRowSpansMatchTheFourWideRead) {
    Env& e = env();
    std::mt19937 rng(17);
    int n = 0;
    for (host::Guard guard : {host::Guard::Before, host::Guard::After})
        for (auto [w, h, pad] : {std::tuple{37, 3, 0}, std::tuple{16, 2, 24}, std::tuple{1, 1, 0}, std::tuple{5, 2, 8},
                                 std::tuple{1500, 1, 0}}) {
            host::Image img(w, h, 1, pad ? int64_t(w) * 8 + pad : 0, 0, guard);
            img.randomize(rng());
            const ImageRecord r = host::record_2d(img, e.k);
            const float W = float(w), H = float(h);
            std::uniform_int_distribution<int> start_d(-40, 40), count_d(0, 3 * w / 2 + 12);
            std::uniform_real_distribution<float> col_d(-1.5f * W - 8.0f, 1.5f * W + 8.0f);
            const float fracs[] = {0.0f, 0.5f, 0.25f, 0.999f, 1.0f - 1.0f / 4096.0f, 1.0f - 1.0f / 65536.0f,
                                   1.0f - 1.0f / 1048576.0f, 0.75f};
            const float rows[] = {0.0f, H - 0.5f, H - 1e-3f, H, -1e-3f, -1.0f, H + 2.0f, 0.5f * H};
            for (int i = 0; i < 160; ++i) {
                const float ox = std::floor(col_d(rng)) + fracs[rng() % 8];
                SpanCase s{"random row", start_d(rng), size_t(count_d(rng)), ox, rows[rng() % 8], 1.0f, 0.0f};
                if (i % 8 == 0) {
                    // from far left of the row, where x rounds at a larger magnitude
                    const int far = 1000 + int(rng() % 4000);
                    s.start = -far, s.count += size_t(far), s.ox = std::floor(col_d(rng)) * 0.0f + fracs[rng() % 8];
                }
                // destinations at an inaccessible page, 32-byte aligned, 16 bytes off,
                // and planes of mixed alignment
                ++n;
                const unsigned shifts[] = {0u, 0xFu, 0x5u};
                check_row_span(img, r, 1, s, (n & 3) == 0 ? host::Guard::After : host::Guard::None, shifts[n % 3]);
                // normalized: the same span in units of the image
                const SpanCase sn{"random normalized row", s.start, s.count, s.ox / W, s.oy / H, 1.0f, 0.0f};
                check_row_span(img, r, 9, sn, host::Guard::None);
                if (testing::Test::HasFailure()) return;
            }
        }
}

// Copies that end at the image's last byte, the next page inaccessible:
// runs of an odd and an even number of groups (the wide path copies pairs),
// from the row's start and from further in, into planes 32-byte aligned and
// 16 bytes off.  A load past the run would fault.
TEST(SpanRowCopy, CopiesEndingAtTheLastPixelStayInTheImage) {
    Env& e = env();
    for (int w : {8, 12, 40, 44}) {
        host::Image img(w, 2, 1, 0, 0, host::Guard::After);
        img.randomize(uint32_t(w));
        const ImageRecord r = host::record_2d(img, e.k);
        for (int c0 : {0, 4, 8})
            for (unsigned shifted : {0u, 0xFu}) {
                const SpanCase s{"run to the last pixel", 0, size_t(w - c0 + 4), float(c0), 1.5f, 1.0f, 0.0f};
                check_row_span(img, r, 1, s, host::Guard::None, shifted);
            }
    }
}

// Spans that must not take the row path: a line index beyond +-2^24 in some
// written group (the float index stalls or skips, the copy would not follow
// it), a fraction too near 1 for the count.  Every group equals the
// four-wide read, with no exception for copied elements.
TEST(SpanRowCopy, SpansBeyondExactIndicesTakeTheGenericLoop) {
    Env& e = env();
    const float k2p24 = 16777216.0f;
    for (host::Guard guard : {host::Guard::Before, host::Guard::After}) {
        host::Image img(24, 2, 1, 0, 0, guard);
        img.randomize(5);
        const ImageRecord r = host::record_2d(img, e.k);
        const std::vector<SpanCase> cases = {
            {"stalled index", 1 << 26, 12, -67108864.0f, 1.5f, 1, 0},
            {"stalled index, more elements than the row has columns", 1 << 26, 40, -67108864.0f, 1.5f, 1, 0},
            {"last index 2^24 + 1", (1 << 24) - 6, 8, -(k2p24 - 8.0f), 1.5f, 1, 0},
            {"first index -2^24 - 1", -(1 << 24) - 1, 8, k2p24 + 2.0f, 0.5f, 1, 0},
            {"indices near 2^31", 2147483640, 12, -2147483648.0f, 0.5f, 1, 0},
            {"index wrapping", 2147483646, 8, 0.0f, 0.5f, 1, 0},
            {"last index 2^24, still exact", (1 << 24) - 7, 8, -(k2p24 - 8.0f), 1.5f, 1, 0},
            {"a long span whose fraction fails the bound", 0, 4097, -3.0f + (1.0f - 1.0f / 2048.0f), 0.5f, 1, 0},
        };
        for (unsigned v : {1u, 9u})
            for (const SpanCase& c : cases) {
                SpanCase s = c;
                if (v == 9) s.ox /= r.size[0], s.oy /= r.size[1];
                for (Layout l : {Layout::Plain, Layout::Transposed})
                    for (Tier t : e.tiers) expect_groups_match_read4(e.lib, l, t, v, r, s);
            }
    }
}

// Groups stored as zeros read nothing: the record's pixel memory is an
// inaccessible mapping, and every span lies on a row outside the image or
// wholly left or right of it, in both layouts, taking the row path or not.
TEST(SpanRowCopy, ZeroRunsReadNothing) {
    Env& e = env();
    const size_t bytes = 1 << 16;
    void* none = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(none, MAP_FAILED);
    host::Image shape(64, 16);
    ImageRecord r = host::record_2d(shape, e.k);
    r.data = none;
    const std::vector<SpanCase> cases = {
        {"row above", -7, 90, 3.5f, -0.25f, 1, 0},      {"row below", 0, 90, 3.5f, 16.0f, 1, 0},
        {"NaN row", 0, 33, 3.5f, kNaN, 1, 0},           {"left of the row", -200, 100, 0.5f, 3.5f, 1, 0},
        {"right of the row", 0, 77, 64.0f, 3.5f, 1, 0}, {"far right, fraction near 1", 5, 40, 100.99f, 3.5f, 1, 0},
        {"step 2 beyond the row", 0, 40, 70.0f, 3.5f, 2, 0}, {"count 0", 0, 0, 3.5f, 3.5f, 1, 0},
    };
    for (unsigned v : {1u, 9u})
        for (const SpanCase& c : cases) {
            SpanCase s = c;
            if (v == 9) s.ox /= 64.0f, s.oy /= 16.0f, s.dx /= 64.0f;
            for (Layout l : {Layout::Plain, Layout::Transposed})
                for (Tier t : e.tiers) {
                    host::SpanBuffer buf(l, s.count);
                    buf.clear(0x7FC0DEADu);
                    EXPECT_EQ(host::read_span(e.lib, t, v, r, s.start, s.count, s.ox, s.oy, s.dx, s.dy, buf), 0);
                    EXPECT_TRUE(buf.canaries_intact()) << describe(s, v, l, t);
                    for (size_t i = 0; i < 4 * buf.groups(); ++i) {
                        Vec4 got;
                        buf.element(i, got.data());
                        for (float f : got) EXPECT_EQ(bits(f), 0u) << describe(s, v, l, t) << ": element " << i;
                    }
                }
        }
    munmap(none, bytes);
}

}  // namespace
