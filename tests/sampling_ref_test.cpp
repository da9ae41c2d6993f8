// The scalar reference of the sampling rules against hand-worked cases: the
// oracle of every read test must itself be right at the rules' edges.
#include "reference/sampling_ref.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Feeds single coordinates, words and weights to the reference's functions and compares the
// results exactly, with no tolerance. Two tables drive the per-axis rules, one for the nearest
// index and one for the pair of linear taps, and every row uses an axis of size 4, so valid
// indices run from 0 to 3. The remaining tests pin the rounding, conversion, layer and blend
// helpers. The tests share no mutable state and can run in any order.
constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

struct NearestCase {
    unsigned address;
    // When true, c spans the axis as 0 to 1 and is scaled by S: 0.99 on size 4 gives 3.96, index
    // 3. When false, c is already in texels.
    bool normalized;
    float c, S;
    // Compared even when outside is true, so a row must give the exact index there too: 4 for a
    // border read at 4.0, INT32_MIN where the coordinate is NaN or too large for int32_t.
    int32_t index;
    // Not derivable from index: with clamp to border, -0.25 gives index 0 yet lies outside, while
    // -0.0 gives the same index inside.
    bool outside;
};

TEST(SamplingRef, NearestIndex) {
    // Repeat keeps the fraction: -0.25 becomes 0.75, times 4 is index 3. For -2^-30 the fraction
    // rounds to 1.0f, and the expected index is 0, not 4. Mirror runs backwards over odd periods,
    // so 1.0 and 3.0 land on texel 3 and 2.0 on texel 0.
    const NearestCase cases[] = {
        {ref::kNone, false, 4.7f, 4, 3, false},
        {ref::kNone, false, -0.5f, 4, 0, false},
        {ref::kNone, false, kNaN, 4, 3, false},
        {ref::kNone, false, kInf, 4, 3, false},
        {ref::kNone, true, 0.99f, 4, 3, false},
        {ref::kEdge, true, 1.0f, 4, 3, false},
        {ref::kEdge, true, 7.0f, 4, 3, false},
        {ref::kEdge, true, kNaN, 4, 3, false},
        {ref::kEdge, true, -kInf, 4, 0, false},
        {ref::kEdge, false, kNaN, 4, 3, false},
        {ref::kEdge, false, 3.99f, 4, 3, false},
        {ref::kBorder, false, -0.0f, 4, 0, false},
        {ref::kBorder, false, -0.25f, 4, 0, true},
        {ref::kBorder, false, 4.0f, 4, 4, true},
        {ref::kBorder, false, 4.0f - 0x1p-20f, 4, 3, false},
        {ref::kBorder, false, kNaN, 4, INT32_MIN, true},
        {ref::kBorder, false, kInf, 4, INT32_MIN, true},
        {ref::kBorder, false, -kInf, 4, INT32_MIN, true},
        {ref::kBorder, false, 3.0e9f, 4, INT32_MIN, true},
        {ref::kBorder, true, 1.0f, 4, 4, true},
        {ref::kRepeat, true, 1.0f, 4, 0, false},
        {ref::kRepeat, true, -0x1p-30f, 4, 0, false},
        {ref::kRepeat, true, -0.25f, 4, 3, false},
        {ref::kRepeat, true, 3.0e9f, 4, 0, false},
        {ref::kMirror, true, 1.0f, 4, 3, false},
        {ref::kMirror, true, 3.0f, 4, 3, false},
        {ref::kMirror, true, 2.0f, 4, 0, false},
        {ref::kMirror, true, -0.25f, 4, 1, false},
        {ref::kMirror, true, 5.0e9f, 4, 0, false},
    };
    for (const NearestCase& k : cases) {
        ref::Nearest n = ref::nearest_index(k.address, k.normalized, k.c, k.S);
        EXPECT_EQ(n.index, k.index) << "mode " << k.address << " c " << k.c;
        EXPECT_EQ(n.outside, k.outside) << "mode " << k.address << " c " << k.c;
    }
}

struct TapCase {
    unsigned address;
    bool normalized;
    float c, S;
    int32_t i0, i1;
    // Weight of i1; i0 takes the rest.
    float w;
    bool out0, out1;
};

TEST(SamplingRef, LinearTaps) {
    // Taps start from c - 0.5 in texels: 0.25 gives -0.25, floor -1 and weight 0.75. Clamp to edge
    // then moves tap -1 to 0, while border stores -1 and flags it outside. A zero weight makes
    // both taps equal, as at 2.5.
    const TapCase cases[] = {
        {ref::kEdge, false, 0.25f, 4, 0, 0, 0.75f, false, false},
        {ref::kEdge, false, 0.5f, 4, 0, 0, 0.0f, false, false},
        {ref::kEdge, false, 1.25f, 4, 0, 1, 0.75f, false, false},
        {ref::kEdge, false, 4.0f, 4, 3, 3, 0.5f, false, false},
        {ref::kEdge, false, kNaN, 4, 3, 3, 0.5f, false, false},
        {ref::kEdge, true, -kInf, 4, 0, 0, 0.5f, false, false},
        {ref::kBorder, false, 0.25f, 4, -1, 0, 0.75f, true, false},
        {ref::kBorder, false, 4.0f, 4, 3, -1, 0.5f, false, true},
        {ref::kBorder, false, 4.5f, 4, -1, -1, 0.0f, true, true},
        {ref::kBorder, false, 3.0e9f, 4, INT32_MIN, INT32_MIN, 0.0f, true, true},
        {ref::kBorder, false, 2.5f, 4, 2, 2, 0.0f, false, false},
        {ref::kRepeat, true, 0.0f, 4, 3, 0, 0.5f, false, false},
        {ref::kRepeat, true, 0.5f, 4, 1, 2, 0.5f, false, false},
        {ref::kRepeat, true, 1.0f, 4, 3, 0, 0.5f, false, false},
        {ref::kMirror, true, 0.0f, 4, 0, 0, 0.5f, false, false},
        {ref::kMirror, true, 1.0f, 4, 3, 3, 0.5f, false, false},
        {ref::kMirror, true, 1.25f, 4, 2, 3, 0.5f, false, false},
        {ref::kNone, false, 3.5f, 4, 3, 3, 0.0f, false, false},
    };
    for (const TapCase& k : cases) {
        ref::Taps t = ref::linear_taps(k.address, k.normalized, k.c, k.S, int32_t(k.S) - 1);
        EXPECT_EQ(t.i0, k.i0) << "mode " << k.address << " c " << k.c;
        EXPECT_EQ(t.i1, k.i1) << "mode " << k.address << " c " << k.c;
        // A NaN never compares equal, so EXPECT_EQ could not check such a weight; the NaN border
        // case is tested after the loop with isnan.
        if (std::isfinite(k.c) || k.address != ref::kBorder) {
            EXPECT_EQ(t.w, k.w) << "mode " << k.address << " c " << k.c;
        }
        EXPECT_EQ(t.out0, k.out0) << "mode " << k.address << " c " << k.c;
        EXPECT_EQ(t.out1, k.out1) << "mode " << k.address << " c " << k.c;
    }
    // NaN with clamp to border: two outside taps that are not collapsed
    ref::Taps nan = ref::linear_taps(ref::kBorder, false, kNaN, 4, 3);
    // Not being collapsed matters to callers such as read_3d, which returns the first value early
    // for collapsed taps; here the NaN weight must reach the lerp.
    EXPECT_TRUE(nan.out0 && nan.out1 && !nan.collapsed() && std::isnan(nan.w));
}

TEST(SamplingRef, LayerAndRounding) {
    // Ties round to even (0.5 to 0, 2.5 to 2), then the result is clamped to 0..3; NaN selects the
    // last layer.
    const std::pair<float, int32_t> layers[] = {{0.5f, 0}, {1.5f, 2}, {2.5f, 2}, {-0.7f, 0},
                                                {7.3f, 3}, {kNaN, 3}, {kInf, 3}, {-kInf, 0}};
    for (auto [z, layer] : layers) EXPECT_EQ(ref::layer_index(z, 4.0f), layer) << z;
    EXPECT_EQ(ref::floor_f(-0.0f), 0.0f);
    // -0.0f == 0.0f holds, so the equality above cannot see a lost sign.
    EXPECT_TRUE(std::signbit(ref::floor_f(-0.0f)));
    EXPECT_EQ(ref::floor_f(-0.5f), -1.0f);
    // Beyond the int32_t range, so a floor that went through an integer conversion would fail
    // here.
    EXPECT_EQ(ref::floor_f(3.0e9f), 3.0e9f);
    EXPECT_EQ(ref::rint_f(2.5f), 2.0f);
    EXPECT_EQ(ref::rint_f(-3.5f), -4.0f);
    EXPECT_EQ(ref::int_i(3.0e9f), INT32_MIN);
    EXPECT_EQ(ref::trunc_i(-0.9f), 0);
}

TEST(SamplingRef, BlendAndRawRowLerp) {
    // three rounded operations, never fused
    const float third = 1.0f / 3.0f;
    // volatile forces the product to be stored as a rounded float, so the compiler cannot fuse it
    // with the addition below.
    volatile float prod = third * (2.0f - 1.0f);
    EXPECT_EQ(ref::lerp(1.0f, 2.0f, third), 1.0f + prod);
    // the raw-word and the decoded blends agree, down to the smallest weight
    const uint16_t words[] = {0, 1, 16383, 16384, 16385, 32768, 49151, 65534, 65535};
    const float weights[] = {0x1p-25f, 0x1p-24f, 0.1f, third, 0.5f, 0.75f, 1.0f - 0x1p-24f, 1.0f};
    for (uint16_t a : words)
        for (uint16_t b : words)
            for (float w : weights)
                EXPECT_EQ(ref::raw_row_lerp(a, b, w), ref::lerp(ref::decode(a), ref::decode(b), w))
                    << a << " " << b << " " << w;
    // Both ends fit word / 16384 - 1: 65535 / 16384 is 3.99993896484375.
    EXPECT_EQ(ref::decode(uint16_t(65535)), 2.99993896484375f);
    EXPECT_EQ(ref::decode(uint16_t(0)), -1.0f);
}

}  // namespace
