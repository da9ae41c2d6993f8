// The span read of unnormalized linear clamp to edge, both layouts, every
// tier, against a scalar reference of the span written from the rules: its
// set-up and path choice, the run bounds of the integer-step paths, the
// four-wide read's value at each element's coordinate and, inside the
// constant-weight interiors, the blend with the origin's weights.  Images sit
// against inaccessible pages; canaries follow every destination.
#include "reference/sampling_ref.h"
#include "tovan_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using host::Layout;
using host::Tier;
using ref::Pixel;

constexpr unsigned kValue = 18;
constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Span {
    float ox, oy, sx, sy;
    int32_t start;
    size_t count;
};

std::string show(const Span& s) {
    char b[200];
    std::snprintf(b, sizeof b, "origin (%.9g, %.9g) step (%.9g, %.9g) start %d count %zu", s.ox, s.oy, s.sx, s.sy,
                  s.start, s.count);
    return b;
}

// ---- the reference ----------------------------------------------------------------

enum class Path { EdgeBlend, RowBlend, Row, Diagonal };

// what the reference made of element e
enum class Kind { Read, Interior };

struct Expected {
    Path path;
    std::vector<Pixel> px;  // 4G elements
    std::vector<Kind> kind;
};

// the integer-step arithmetic is exact: |i0| + |d| (|start| + 4G + 3) + 1 < 2^31
bool exact_steps(int32_t i0, int32_t d, int32_t start, uint64_t G) {
    if (d == 0) return true;
    // in double: exact wherever the sum comes near 2^31
    const double reach = std::fabs(double(i0)) + std::fabs(double(d)) * (std::fabs(double(start)) + 4.0 * double(G) + 3) + 1;
    return reach < 2147483648.0;
}

struct AxisSetup {
    int32_t d, i0, i1;
    float o, w;
    bool ok;
};

AxisSetup axis_setup(float origin, float step, int32_t n, int32_t start, uint64_t G) {
    AxisSetup a;
    a.d = ref::int_i(step);
    const bool integral = float(a.d) == step;
    a.o = ref::min_f(origin, 1073741824.0f);
    const float u = a.o + -0.5f, F = ref::floor_f(u);
    a.w = u - F;
    const float bound = 1.0f - ref::abs_f(float(n) * 0x1p-23f);
    a.ok = integral && a.w < bound;
    a.i0 = ref::int_i(F);
    a.i1 = u != F ? int32_t(uint32_t(a.i0) + 1u) : a.i0;
    if (a.ok && !exact_steps(a.i0, a.d, start, G)) a.ok = false;
    return a;
}

// clamp-to-edge bilinear value from integer taps and the span's weights
Pixel constant_weight(const ImageRecord& r, int64_t c, int64_t ex, int64_t row, int64_t ey, float fx, float fy) {
    auto clamp = [](int64_t v, int32_t m) { return int32_t(v < 0 ? 0 : v > m ? m : v); };
    const int32_t mx = r.max_index[0], my = r.max_index[1];
    const int32_t c0 = clamp(c, mx), c1 = clamp(c + ex, mx), r0 = clamp(row, my), r1 = clamp(row + ey, my);
    auto row_value = [&](int32_t y) {
        const Pixel a = ref::decode(ref::texel(r, c0, y));
        return c0 == c1 ? a : ref::lerp(a, ref::decode(ref::texel(r, c1, y)), fx);
    };
    const Pixel top = row_value(r0);
    return r0 == r1 ? top : ref::lerp(top, row_value(r1), fy);
}

Expected reference(const ImageRecord& r, const Span& s, bool transposed) {
    const uint64_t G = (uint64_t(s.count) + 3) / 4;
    const int32_t n = int32_t(uint32_t(s.start) + uint32_t(s.count) - 1u);
    const AxisSetup x = axis_setup(s.ox, s.sx, n, s.start, G), y = axis_setup(s.oy, s.sy, n, s.start, G);
    Expected e;
    e.px.resize(4 * G);
    e.kind.assign(4 * G, Kind::Read);
    // the four-wide read's value at the element's coordinate: the float index
    // accumulated by +4 per group, or formed afresh from the integer index
    auto read_at = [&](uint64_t k, bool fresh) {
        float f = float(int32_t(uint32_t(s.start) + uint32_t(k % 4)));
        if (fresh) f = float(int32_t(uint32_t(s.start) + uint32_t(k)));
        else
            for (uint64_t g = 0; g < k / 4; ++g) f = f + 4.0f;
        return ref::read_2d(r, kValue, x.o + s.sx * f, y.o + s.sy * f);
    };
    if (!y.ok || (!x.ok && !(s.sy == 0.0f && y.i0 >= 0 && y.i1 <= r.max_index[1]))) {
        e.path = Path::EdgeBlend;
    } else if (!x.ok) {
        e.path = Path::RowBlend;
    } else {
        e.path = y.d == 0 ? Path::Row : Path::Diagonal;
    }
    if (e.path == Path::EdgeBlend || e.path == Path::RowBlend) {
        for (uint64_t k = 0; k < 4 * G; ++k) e.px[k] = read_at(k, false);
        return e;
    }
    const int64_t xs = int64_t(x.i0) + int64_t(x.d) * s.start, ys = int64_t(y.i0) + int64_t(y.d) * s.start;
    const int64_t ex = x.i1 - x.i0, ey = y.i1 - y.i0, dx = x.d, dy = y.d;
    const int64_t width = int64_t(r.max_index[0]) + 1, height = int64_t(r.max_index[1]) + 1;
    std::vector<bool> interior(G, false);
    if (e.path == Path::Row && dx != 0) {
        // the run bounds, group by group
        auto c = [&](uint64_t g) { return xs + 4 * dx * int64_t(g); };
        uint64_t g = 0;
        if (dx > 0) {
            while (g < G && c(g) + 3 * dx + ex < 0) ++g;
            if (g < G && width > 0 && c(g) < 0) ++g;
            const uint64_t first = g;
            while (g < G && c(g) + 3 * dx + ex < width) interior[g++] = true;
            if (transposed && dx == 1 && ex == 1 && g > first && g < G && c(g) + 4 == width) interior[g++] = true;
        } else {
            while (g < G && c(g) + 3 * dx >= width) ++g;
            if (g < G && width > 0 && c(g) + ex >= width) ++g;
            const uint64_t first = g;
            while (g < G && c(g) + 3 * dx >= 0) interior[g++] = true;
            const uint64_t run = g - first;
            if (transposed && dx == -1 && ex == 1 && run >= 2 && run % 2 == 0 && g < G && c(g) == 2)
                interior[g++] = true;
        }
    } else if (e.path == Path::Diagonal) {
        auto inside_first = [&](uint64_t k) {
            const int64_t cx = xs + dx * int64_t(k), cy = ys + dy * int64_t(k);
            return (dx < 0 ? cx + ex < width : cx >= 0) && (dy < 0 ? cy + ey < height : cy >= 0);
        };
        auto inside_last = [&](uint64_t k) {
            const int64_t cx = xs + dx * int64_t(k), cy = ys + dy * int64_t(k);
            return (dx < 0 ? cx >= 0 : cx + ex < width) && (dy < 0 ? cy >= 0 : cy + ey < height);
        };
        uint64_t g = 0;
        while (g < G && !inside_first(4 * g)) ++g;
        while (g < G && inside_last(4 * g + 3)) interior[g++] = true;
    }
    for (uint64_t k = 0; k < 4 * G; ++k) {
        if (interior[k / 4]) {
            e.kind[k] = Kind::Interior;
            e.px[k] = constant_weight(r, xs + dx * int64_t(k), ex, ys + dy * int64_t(k), ey, x.w, y.w);
        } else {
            e.px[k] = read_at(k, true);
        }
    }
    return e;
}

// ---- calling the library ------------------------------------------------------------

struct Env {
    host::Library lib;
    host::ConstantBlocks k{8388608.0f, /*poison=*/true};
};
Env& env() {
    static Env e;
    return e;
}

// Runs the span read of one layout and tier into a destination that ends at
// an inaccessible page (canaries before it), or with canaries on both sides;
// returns the 4G elements in plain order.
std::vector<Pixel> run(Layout layout, Tier tier, const ImageRecord& r, const Span& s, host::Guard guard) {
    host::SpanBuffer buf(layout, s.count, guard);
    buf.clear(0x7FC00123u);
    EXPECT_EQ(host::read_span(env().lib, tier, kValue, r, s.start, s.count, s.ox, s.oy, s.sx, s.sy, buf), 0);
    EXPECT_TRUE(buf.canaries_intact());
    std::vector<Pixel> out(4 * buf.groups());
    for (size_t k = 0; k < out.size(); ++k) buf.element(k, out[k].data());
    return out;
}

bool same(const Pixel& a, const Pixel& b) { return std::memcmp(a.data(), b.data(), 16) == 0; }

// Every tier and layout against the reference; returns the reference.
Expected check(const ImageRecord& r, const Span& s) {
    Expected last;
    for (Layout layout : {Layout::Plain, Layout::Transposed}) {
        const Expected e = reference(r, s, layout == Layout::Transposed);
        for (Tier tier : host::supported_tiers()) {
            const std::vector<Pixel> got =
                run(layout, tier, r, s, tier == Tier::SSE41 ? host::Guard::After : host::Guard::None);
            for (size_t k = 0; k < got.size(); ++k) {
                if (same(got[k], e.px[k])) continue;
                ADD_FAILURE() << host::tier_name(tier) << (layout == Layout::Plain ? " plain" : " transposed")
                              << ", " << show(s) << ": element " << k << " got (" << got[k][0] << ", " << got[k][1]
                              << ", " << got[k][2] << ", " << got[k][3] << ") want (" << e.px[k][0] << ", "
                              << e.px[k][1] << ", " << e.px[k][2] << ", " << e.px[k][3] << ")"
                              << (e.kind[k] == Kind::Interior ? " [interior]" : "");
                break;
            }
        }
        last = e;
    }
    return last;
}

struct Scene {
    Scene(int w, int h, host::Guard guard = host::Guard::After, uint32_t seed = 7)
        : image(w, h, 1, 0, 0, guard) {
        image.randomize(seed);
        record = host::record_2d(image, env().k);
    }
    host::Image image;
    ImageRecord record;
};

// ---- fixed cases -----------------------------------------------------------------------

// The worked cases: path, which groups the interior holds (per layout), and
// the reference's values for every tier and layout.
struct Fixed {
    int w, h;
    Span s;
    Path path;
    std::vector<int> interior_plain, interior_transposed;  // interior groups
};

TEST(SpanEdge, WorkedCases) {
    const Fixed cases[] = {
        // edge runs: groups 0-1 from the read at (-9.5, 1.5), 2 straddles, 3 interior, 4 straddles, 5 trails
        {8, 4, {-9.5f, 1.5f, 1, 0, 0, 24}, Path::Row, {3}, {3}},
        {8, 4, {2.5f, 1.5f, 1, 0, -12, 24}, Path::Row, {3}, {3}},
        // both passes; group 1 straddles
        {8, 4, {1.75f, 1.25f, 1, 0, 0, 8}, Path::Row, {0}, {0}},
        // the transposed window's extra group at the right edge
        {9, 4, {1.75f, 1.25f, 1, 0, 0, 8}, Path::Row, {0}, {0, 1}},
        {8, 4, {3.75f, 1.5f, -1, 0, 0, 8}, Path::Row, {0}, {0}},
        // ... at the left edge, after two interior groups, not after three
        {16, 4, {10.75f, 1.5f, -1, 0, 0, 12}, Path::Row, {0, 1}, {0, 1, 2}},
        {16, 4, {14.75f, 1.5f, -1, 0, 0, 16}, Path::Row, {0, 1, 2}, {0, 1, 2}},
        // the group whose first taps are 3..0 is interior in both layouts
        {8, 4, {0.3f, 1.5f, -1, 0, -4, 4}, Path::Row, {0}, {0}},
        {8, 4, {0.5f, 1.5f, 5, 0, 0, 8}, Path::Row, {}, {}},
        {8, 4, {5.25f, 0.25f, 2, 0, -4, 12}, Path::Row, {}, {}},
        {8, 4, {5.25f, 3.5f, -2, 0, 0, 12}, Path::Row, {}, {}},
        {8, 4, {3.3f, 2.6f, 0, 0, 0, 9}, Path::Row, {}, {}},
        {8, 4, {3.3f, 2.6f, -0.0f, -0.0f, 0, 0}, Path::Row, {}, {}},
        // diagonals
        {16, 16, {2.3f, 1.7f, 1, 1, 0, 16}, Path::Diagonal, {0, 1, 2}, {0, 1, 2}},
        {14, 14, {2.3f, 1.7f, 1, 1, 0, 12}, Path::Diagonal, {0, 1, 2}, {0, 1, 2}},
        {13, 13, {2.3f, 1.7f, 1, 1, 0, 12}, Path::Diagonal, {0, 1}, {0, 1}},
        {16, 16, {15.75f, 15.5f, -1, -1, 0, 8}, Path::Diagonal, {1}, {1}},
        {16, 16, {14.75f, 0.25f, -1, 1, 0, 12}, Path::Diagonal, {1, 2}, {1, 2}},
        {16, 16, {2.5f, 2.5f, 1, -1, -3, 12}, Path::Diagonal, {}, {}},
        {8, 8, {3.0f, 7.9f, 0, -1, 0, 8}, Path::Diagonal, {1}, {1}},
        {16, 16, {15.25f, 15.75f, -2, -2, 0, 8}, Path::Diagonal, {1}, {1}},
        // row blend, and the general loop
        {16, 4, {10.75f, 3.25f, 0.5f, 0, 0, 40}, Path::RowBlend, {}, {}},
        {16, 4, {0.3f, 3.5f, -0.75f, 0, -8, 40}, Path::RowBlend, {}, {}},
        {16, 4, {0.3f, 0.25f, 0.5f, 0, 0, 12}, Path::EdgeBlend, {}, {}},
        {16, 4, {0.2f, 0.2f, 0.5f, 0.5f, 0, 12}, Path::EdgeBlend, {}, {}},
        {16, 4, {2.5f, 1.5f, 1, 0.3f, 0, 12}, Path::EdgeBlend, {}, {}},
        {16, 4, {kNaN, 3.5f, 1, 0, 0, 8}, Path::Row, {}, {}},
        {16, 4, {-kInf, 1.5f, 1, 0, 0, 8}, Path::RowBlend, {}, {}},
        {16, 4, {2.5f, 1.5f, 1, 0, 0x800000 - 7, 8}, Path::EdgeBlend, {}, {}},
    };
    for (const Fixed& f : cases) {
        Scene scene(f.w, f.h);
        SCOPED_TRACE(show(f.s));
        for (bool transposed : {false, true}) {
            const Expected e = reference(scene.record, f.s, transposed);
            EXPECT_EQ(int(e.path), int(f.path));
            std::vector<int> in;
            for (size_t k = 0; k < e.kind.size(); k += 4)
                if (e.kind[k] == Kind::Interior) in.push_back(int(k / 4));
            EXPECT_EQ(in, transposed ? f.interior_transposed : f.interior_plain);
        }
        check(scene.record, f.s);
    }
}

// Interior elements take the origin's weight, not their own: origin x 0.3
// gives 0x3F4CCCCD, while element 4 (coordinate 0.3 - 4 rounded, then - 0.5)
// would give 0x3F4CCCD0.  Texels 0 and 1 differ, so the two weights give
// different values.
TEST(SpanEdge, InteriorTakesTheOriginsWeight) {
    Scene scene(8, 4);
    for (int x = 0; x < 8; ++x) scene.image.set(x, 1, 0, uint16_t(1000 * x), 65535, 0, uint16_t(60000 - 7000 * x));
    const Span s{0.3f, 1.5f, -1, 0, -4, 4};
    const Expected e = check(scene.record, s);
    uint32_t fx;
    const float u = 0.3f + -0.5f;
    const float w = u - std::floor(u);
    std::memcpy(&fx, &w, 4);
    EXPECT_EQ(fx, 0x3F4CCCCDu);
    // element 0 sits at x = 4.3: its own weight differs, and the stored value follows the origin's
    const float own_u = (0.3f + -1.0f * -4.0f) + -0.5f;
    const float own = own_u - std::floor(own_u);
    std::memcpy(&fx, &own, 4);
    EXPECT_EQ(fx, 0x3F4CCCD0u);
    const Pixel per_element = ref::read_2d(scene.record, kValue, 0.3f + -1.0f * -4.0f, 1.5f);
    EXPECT_FALSE(same(e.px[0], per_element));
    EXPECT_EQ(int(e.kind[0]), int(Kind::Interior));
}

// ---- spans that must leave the fast paths, and a sweep -----------------------------------

TEST(SpanEdge, HugeStartsStepsAndOrigins) {
    for (host::Guard guard : {host::Guard::After, host::Guard::Before}) {
        Scene scene(200, 10, guard);
        const Span spans[] = {
            {-3e9f, 1.5f, 1024, 0, 0, 64},            // x0 does not fit: row blend
            {-3e9f, 1.5f, 1024, 1, 0, 64},            // ... nor on the diagonal
            {0.5f, 1.5f, 1431655808.0f, 0, 0, 16},    // 4 dx wraps in 32 bits
            {0.5f, 1.5f, -2147483648.0f, 0, 1, 8},
            {100.5f, 5.5f, 268435456.0f, 0, -3, 8},
            {0.5f, 1.5f, 1, 1073741824.0f, 0, 8},     // dy huge: the general loop
            {2e9f, 1.5f, -1, 0, 0, 16},               // origin clamped to 2^30
            {1.5f, 1.5f, 1, 0, 2147483600, 40},       // start near 2^31
            {1.5f, 1.5f, -1, 0, -2147483600, 40},
            {1.5f, 2.5f, 3, -1, 700000000, 12},
            {kNaN, kNaN, kNaN, 0, 0, 8},
            {1.5f, 2.5f, kInf, 0, 0, 8},
            {-kInf, 2.5f, 1e38f, 0, 0, 8},            // NaN lanes in the row blend
            {5.5f, 2.5f, kNaN, 0, 0, 8},
            {1.5f, -kInf, 0.25f, 0, 0, 8},
        };
        for (const Span& s : spans) check(scene.record, s);
    }
    // x0 = -2^31 from origin -3e9: x0 + 1024 start wraps to column 0 in 32
    // bits, while every element lies far left of the image
    Scene wide(4100, 2);
    check(wide.record, {-3e9f, 0.5f, 1024, 0, 1 << 21, 8});
    check(wide.record, {-3e9f, 0.5f, 1024, 1, 1 << 21, 8});
}

TEST(SpanEdge, Sweep) {
    std::mt19937 rng(11);
    const float origins[] = {0.5f, 0.3f, 1.75f, 2.25f, -3.5f, -0.25f, 7.5f, 8.5f, 8.75f, 12.3f, 15.5f, -20.5f, 3.0f,
                             0.49999997f, 1.0f - 0x1p-24f};
    const float steps[] = {1, -1, 2, -2, 3, -3, 5, -7, 0, -0.0f, 0.5f, -0.75f, 0.3f, 1.25f, 16, -16};
    const int32_t starts[] = {0, 1, -1, -3, -12, 5, 16, -30};
    for (int w : {1, 3, 9, 16}) {
        for (int h : {1, 4}) {
            Scene scene(w, h, rng() % 2 ? host::Guard::After : host::Guard::Before, rng());
            for (int i = 0; i < 150; ++i) {
                Span s;
                s.ox = origins[rng() % std::size(origins)] * (rng() % 3 == 0 ? 1.0f : float(w) / 8.0f);
                s.oy = origins[rng() % std::size(origins)] * float(h) / 4.0f;
                s.sx = steps[rng() % std::size(steps)];
                s.sy = rng() % 3 ? 0.0f : steps[rng() % std::size(steps)];
                s.start = starts[rng() % std::size(starts)];
                s.count = rng() % 41;
                check(scene.record, s);
                if (HasFailure()) return;
            }
        }
    }
}

// The general loop has two forms, chosen once per span by its step: where
// the step makes runs of one pair of rows likely (x steps about 1, small y
// steps), each group is tested first for the four-wide read's run and
// gathered only where it is none; elsewhere every group is gathered, the
// run test left out.  Steps on both sides of that choice, on lines whose
// runs reach the last column and the last row, and lines that leave the
// image.
TEST(SpanEdge, GeneralLoopOnBothSidesOfItsChoice) {
    for (host::Guard guard : {host::Guard::After, host::Guard::Before}) {
        Scene scene(80, 6, guard);
        for (float sx : {0.66f, 0.67f, 0.75f, 0.9f, 1.0f, 1.33f, 1.34f, -1.0f, 2.0f})
            for (float sy : {-0.34f, -0.33f, -0.05f, 0.01f, 0.33f, 0.34f})
                for (float ox : {0.75f, 3.3f, 20.8f, 60.4f, -2.2f})
                    for (float oy : {0.7f, 4.6f, 5.2f})
                        check(scene.record, {ox, oy, sx, sy, -2, 34});
    }
}

// Long unit-step rows: the unrolled interiors of both directions, one and
// two rows, with and without an x blend, to the very edge of a guarded image.
TEST(SpanEdge, LongRowsToTheEdges) {
    for (host::Guard guard : {host::Guard::After, host::Guard::Before}) {
        Scene scene(64, 3, guard);
        for (float sx : {1.0f, -1.0f, 2.0f, -2.0f, 3.0f, -3.0f})
            for (float ox : {0.5f, 0.75f, 63.5f, 63.25f, 31.6f})
                for (float oy : {0.5f, 1.25f, 2.5f, 2.75f})
                    for (size_t count : {size_t(61), size_t(64), size_t(67), size_t(130)})
                        check(scene.record, {ox, oy, sx, 0.0f, sx < 0 ? 0 : -3, count});
    }
}

}  // namespace
