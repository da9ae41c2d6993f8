// Span reads: every stored group against the four-wide read of the same
// value, layout and tier at the group's coordinates as the rules form them,
// whole groups written and nothing else, images and destinations against
// inaccessible pages, tiers and layouts identical.
#include "span_support.h"

#include <limits>

namespace {

using namespace span_test;

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float k2p24 = 16777216.0f;

// every valid value of the block
const std::vector<unsigned> kValues = {0, 1, 2, 8, 9, 10, 11, 12, 16, 17, 18, 24, 25, 26, 27, 28};

// The unnormalized bilinear values 17 and 18 have fast paths whose interiors
// blend with the origin's weights, which may differ from each element's own
// in the last bits: their values are tested with their paths; here only
// what every span read shares (result, whole groups, no stray access).
bool equals_read4(unsigned v) { return v != 17 && v != 18; }

void check_span(const host::Library& lib, Layout l, Tier t, unsigned v, const ImageRecord& r, const SpanCase& s,
                host::Guard guard = host::Guard::None, std::vector<Quad>* out = nullptr) {
    if (equals_read4(v)) expect_groups_match_read4(lib, l, t, v, r, s, guard, out);
    else expect_groups_match_read4(lib, l, t, v, r, s, guard, [](size_t) { return true; }, out);
}

// Spans of the generic loop, in texel units of a 16 x 8 image.
const std::vector<SpanCase>& loop_cases() {
    static const std::vector<SpanCase> c = {
        {"one element", 0, 1, 2.5f, 3.5f, 1.0f, 0.0f},
        {"three elements", 0, 3, 2.5f, 3.5f, 1.0f, 0.0f},
        {"one group", 0, 4, 2.5f, 3.5f, 1.0f, 0.0f},
        {"five elements", 0, 5, 2.5f, 3.5f, 1.0f, 0.0f},
        {"a row across the image", -3, 22, 0.25f, 5.75f, 1.0f, 0.0f},
        {"before the origin", -2, 8, 0.5f, 0.5f, 1.0f, 0.0f},
        {"zero step", 7, 9, 3.3f, 2.2f, 0.0f, 0.0f},
        {"slanted", 1, 13, 1.1f, 0.4f, 0.7f, 0.45f},
        {"backwards", 0, 11, 14.6f, 7.2f, -1.25f, -0.5f},
        {"a column", 0, 9, 5.5f, -0.5f, 0.0f, 1.0f},
        {"unrounded product", 0, 12, 0.5f, 1.5f, 0.1f, 0.05f},
        {"index from 2^24 - 1", 16777215, 8, -k2p24 + 2.0f, 1.5f, 1.0f, 0.0f},
        {"index from 2^24 + 1", 16777217, 8, -k2p24, 1.5f, 1.0f, 0.0f},
        {"index from 2^26: 4.0 no longer moves it", 1 << 26, 12, -67108864.0f, 2.5f, 1.0f, 0.0f},
        {"index wrapping at 2^31", 2147483646, 8, 0.5f, 2.5f, 1.0f / 268435456.0f, 0.0f},
        {"index from 2^31 - 1", 2147483647, 5, 7.5f, 2.5f, 1.0f / 1073741824.0f, 0.0f},
        {"indices below -2^24", -16777219, 8, k2p24, 4.5f, 1.0f, 0.0f},
        {"huge origin", 0, 8, 3e9f, -3e9f, 1.0f, 0.0f},
        {"infinite step", 0, 8, 2.5f, 2.5f, kInf, 0.0f},
        {"NaN origin", 0, 8, kNaN, 2.5f, 1.0f, 0.0f},
        {"NaN step", 0, 8, 2.5f, 2.5f, 0.0f, kNaN},
    };
    return c;
}

// The rules' coordinates themselves: the product is rounded before the sum
// (a fused multiply-add would give 0x3FB33333 at index 9).
TEST(SpanRead, CoordinatesOfTheRulesRoundTheProduct) {
    const SpanCase s{"", 0, 12, 0.5f, 0.0f, from_bits(0x3DCCCCCDu), 0.0f};
    EXPECT_EQ(bits(span_coords(s, 3)[2].x[1]), 0x3FB33334u);
    // 2^24 + 1: the odd lanes round to even; 2^31 - 2: lanes 2 and 3 wrap
    const std::vector<GroupCoords> a = span_coords({"", 16777217, 8, 0, 0, 1, 0}, 2);
    EXPECT_EQ(a[0].x, (Vec4{16777216.0f, 16777218.0f, 16777220.0f, 16777220.0f}));
    const std::vector<GroupCoords> b = span_coords({"", 2147483646, 8, 0, 0, 1, 0}, 2);
    EXPECT_EQ(b[1].x, (Vec4{2147483648.0f, 2147483648.0f, -2147483648.0f, -2147483648.0f}));
}

// Every group of every value, layout and tier equals the four-wide read at
// its coordinates; tiers and layouts agree with each other (values 17 and 18
// too).
TEST(SpanRead, EveryGroupEqualsTheFourWideRead) {
    Env& e = env();
    host::Image img(16, 8);
    img.randomize(41);
    const ImageRecord r = host::record_2d(img, e.k);
    for (unsigned v : kValues)
        for (const SpanCase& c : loop_cases()) {
            const SpanCase s = for_value(c, v, r);
            std::vector<Quad> first;
            for (Layout l : {Layout::Plain, Layout::Transposed}) {
                for (Tier t : e.tiers) {
                    std::vector<Quad> got;
                    check_span(e.lib, l, t, v, r, s, host::Guard::None, &got);
                    if (first.empty()) first = got;
                    for (size_t g = 0; g < got.size(); ++g)
                        for (int i = 0; i < 16; ++i)
                            if (!same(got[g][i], first[g][i])) {
                                ADD_FAILURE() << describe(s, v, l, t) << ": differs from the plain "
                                              << host::tier_name(e.tiers[0]) << " span in group " << g;
                                g = got.size();
                                break;
                            }
                }
            }
            if (testing::Test::HasFailure()) return;
        }
}

// Exactly 4 * ceil(count / 4) elements per region: canaries on both sides,
// and destinations whose last group ends at an inaccessible page.  The three
// largest counts make no group.
TEST(SpanRead, WritesWholeGroupsAndNothingElse) {
    Env& e = env();
    host::Image img(16, 8);
    img.randomize(43);
    const ImageRecord r = host::record_2d(img, e.k);
    const size_t max = std::numeric_limits<size_t>::max();
    for (unsigned v : kValues)
        for (size_t count : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(4), size_t(5), size_t(17), max,
                             max - 1, max - 2})
            for (host::Guard guard : {host::Guard::None, host::Guard::After, host::Guard::Before})
                for (Layout l : {Layout::Plain, Layout::Transposed})
                    for (Tier t : e.tiers) {
                        const SpanCase s = for_value({"whole groups", -1, count, 3.5f, 2.5f, 1.0f, 0.0f}, v, r);
                        check_span(e.lib, l, t, v, r, s, guard);
                    }
}

// Images against inaccessible pages: spans that run off every side of the
// image, padding elements beyond the last one, non-finite and huge lines.
TEST(SpanRead, ReadsNothingOutsideTheImage) {
    Env& e = env();
    for (host::Guard guard : {host::Guard::Before, host::Guard::After})
        for (auto [w, h] : {std::pair{16, 4}, std::pair{4, 1}, std::pair{1, 1}}) {
            host::Image img(w, h, 1, 0, 0, guard);
            img.randomize(uint32_t(w * h));
            const ImageRecord r = host::record_2d(img, e.k);
            const float W = float(w), H = float(h);
            const std::vector<SpanCase> cases = {
                {"the last row to its end, padding beyond", 0, 5, W - 4.5f, H - 0.5f, 1.0f, 0.0f},
                {"the first row from its start backwards", 0, 6, 0.5f, 0.5f, -1.0f, 0.0f},
                {"the last row past the end", 0, 13, W - 0.25f, H - 0.25f, 1.0f, 0.0f},
                {"down the last column", 0, 7, W - 0.5f, 0.5f, 0.0f, 1.0f},
                {"up the first column", 0, 7, 0.5f, H - 0.5f, 0.0f, -1.0f},
                {"across the last corner", -2, 9, W - 1.5f, H - 1.5f, 1.0f, 1.0f},
                {"far outside", 0, 8, -1e9f, 1e9f, 3e8f, -3e8f},
                {"infinite origin", 0, 8, kInf, -kInf, 1.0f, 0.0f},
                {"NaN step", 0, 8, W - 0.5f, H - 0.5f, kNaN, kNaN},
                {"index near 2^31", 2147483645, 8, W - 1.5f, H - 0.5f, 1.0f, 0.0f},
            };
            for (unsigned v : kValues)
                for (const SpanCase& c : cases)
                    for (Layout l : {Layout::Plain, Layout::Transposed})
                        for (Tier t : e.tiers) check_span(e.lib, l, t, v, r, for_value(c, v, r));
        }
}

}  // namespace
