// Span reads of unnormalized linear clamp to border: every element against
// the scalar reference (at its own coordinate, or with the origin's weights
// where the span runs at constant weights), the worked run patterns, the
// non-finite lanes, spans whose arithmetic leaves 32 bits, guard pages,
// pixel memory that must not be touched, canaries after the last group,
// tiers against tiers.
#include "reference/sampling_ref.h"
#include "span_support.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using host::Layout;
using host::Tier;
using Vec4 = std::array<float, 4>;

constexpr unsigned kValue = 17;  // unnormalized, linear, clamp to border
constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();
using span_test::bits;
using span_test::same;

struct Span {
    int32_t start;
    size_t count;
    Vec4 origin, step;
};

std::string show(const Span& s) {
    char t[200];
    std::snprintf(t, sizeof t, "start %d count %zu origin (%.9g, %.9g) step (%.9g, %.9g)", s.start, s.count,
                  s.origin[0], s.origin[1], s.step[0], s.step[1]);
    return t;
}

using span_test::Env;
using span_test::env;

// The span read of one layout and tier into `dst` (plain: dst[0]; transposed:
// the four planes), origin and step with all four lanes as given.
int32_t call(Layout l, Tier t, const ImageRecord& r, const Span& s, float* const* dst) {
    const __m128 o = _mm_loadu_ps(s.origin.data()), st = _mm_loadu_ps(s.step.data());
    if (l == Layout::Plain)
        return env().lib.entry<tovan_span_read_fn>(l, t, TOVAN_PLAIN_READ_ARRAY_2D_FF + kValue)(&r, s.start, s.count,
                                                                                                 dst[0], o, st);
    return env().lib.entry<tovan_span_read_transposed_fn>(l, t, TOVAN_T_READ_ARRAY_2D_FF + kValue)(
        &r, s.start, s.count, dst[0], dst[1], dst[2], dst[3], o, st);
}

// Every written element (4 * ceil(count / 4) of them) in plain order: element
// i's channel c at 4 i + c.  The canaries around the groups must survive.
std::vector<float> read_span(Layout l, Tier t, const ImageRecord& r, const Span& s) {
    host::SpanBuffer buf(l, s.count);
    buf.clear(0x7FC0DEADu);
    float* d[4] = {buf.plane(0), buf.plane(1), buf.plane(2), buf.plane(3)};
    EXPECT_EQ(call(l, t, r, s, d), 0) << show(s);
    EXPECT_TRUE(buf.canaries_intact()) << show(s);
    std::vector<float> out(16 * buf.groups());
    for (size_t i = 0; i < 4 * buf.groups(); ++i) buf.element(i, &out[4 * i]);
    return out;
}

// float(start + i) and the element's coordinate, one rounding per operation
float index_of(const Span& s, size_t i) { return float(int32_t(uint32_t(s.start) + uint32_t(i))); }
float coord(const Span& s, int axis, size_t i) { return s.origin[axis] + s.step[axis] * index_of(s, i); }

// the reference at element i's own coordinate
ref::Pixel own(const ImageRecord& r, const Span& s, size_t i) {
    return ref::read_2d(r, kValue, coord(s, 0, i), coord(s, 1, i));
}

// The reference with the origin's weights on the element's whole-texel taps
// (the integer-step interiors): taps floor(origin - 0.5) + step * index.
ref::Pixel constant_weight(const ImageRecord& r, const Span& s, size_t i) {
    ref::Taps t[2];
    for (int a = 0; a < 2; ++a) {
        const float u = s.origin[a] + -0.5f, f = std::floor(u);
        const int32_t i0 = int32_t(f) + int32_t(s.step[a]) * int32_t(index_of(s, i));
        t[a].i0 = i0;
        t[a].i1 = u != f ? i0 + 1 : i0;
        t[a].w = u - f;
        const int32_t M = r.max_index[a];
        t[a].out0 = t[a].i0 < 0 || t[a].i0 > M;
        t[a].out1 = t[a].i1 < 0 || t[a].i1 > M;
    }
    return ref::plane_value(r, t[0], t[1], 0);
}

std::string show(const float* p) {
    char t[160];
    std::snprintf(t, sizeof t, "(%.9g, %.9g, %.9g, %.9g)", p[0], p[1], p[2], p[3]);
    return t;
}

// What element i must hold (nothing checked where `want` returns false).
using Want = std::function<bool(size_t i, ref::Pixel& p)>;

// The span on every tier of layout l: the elements below count against
// `want`, every tier the same bits as the lowest for every written element.
void check_span(Layout l, const ImageRecord& r, const Span& s, const Want& want, const std::string& what) {
    const Env& e = env();
    const std::vector<float> lowest = read_span(l, e.tiers[0], r, s);
    for (Tier t : e.tiers) {
        const std::vector<float> got = t == e.tiers[0] ? lowest : read_span(l, t, r, s);
        for (size_t i = 0; i < got.size(); ++i)
            if (!same(got[i], lowest[i])) {
                ADD_FAILURE() << what << ": " << show(s) << ": " << host::tier_name(t) << " differs from "
                              << host::tier_name(e.tiers[0]) << " in element " << i / 4;
                return;
            }
        for (size_t i = 0; i < s.count; ++i) {
            ref::Pixel p;
            if (!want(i, p)) continue;
            for (int c = 0; c < 4; ++c)
                if (!same(got[4 * i + c], p[c])) {
                    ADD_FAILURE() << what << ": " << show(s) << ", " << host::tier_name(t)
                                  << (l == Layout::Plain ? " plain" : " transposed") << ", element " << i << " at ("
                                  << coord(s, 0, i) << ", " << coord(s, 1, i) << "): got " << show(&got[4 * i])
                                  << ", want " << show(p.data());
                    return;
                }
        }
    }
}

void check_both(const ImageRecord& r, const Span& s, const Want& want, const std::string& what) {
    for (Layout l : {Layout::Plain, Layout::Transposed}) check_span(l, r, s, want, what);
}

ImageRecord record(const host::Image& img) { return host::record_2d(img, env().k); }

// ---- every path on exact coordinates ---------------------------------------------------

// With origins and steps on eighths of a texel and small indices every
// coordinate is exact, so an element's own weights are the origin's: every
// path, the constant-weight interiors included, must give the reference at
// the element's coordinate.  Steps: whole (the integer-step paths and the
// constant span), fractional along one row (the row blend), fractional or
// slanted otherwise (the blend loop).
TEST(BorderSpan, EveryPathMatchesTheReferenceOnExactCoordinates) {
    std::mt19937 rng(17);
    const int sizes[][2] = {{1, 1}, {3, 2}, {5, 7}, {12, 9}, {17, 4}, {40, 3}};
    int n = 0;
    for (auto [w, h] : sizes) {
        for (host::Guard guard : {host::Guard::After, host::Guard::Before}) {
            // padded rows whose padding no read may blend in
            host::Image img(w, h, 1, int64_t(w) * 8 + 16, 0, guard, 0x1234);
            img.randomize(rng());
            const ImageRecord r = record(img);
            for (int i = 0; i < 150; ++i) {
                auto eighths = [&](float lo, float hi) {
                    return lo + float(rng() % uint32_t((hi - lo) * 8.0f + 1.0f)) / 8.0f;
                };
                auto whole = [&] { return float(int(rng() % 7) - 3); };
                auto any = [&] { return rng() % 2 ? whole() : float(int(rng() % 41) - 20) / 8.0f; };
                Span s;
                s.start = int32_t(rng() % 41) - 20;
                s.count = rng() % 37;
                s.origin = {eighths(-6.0f, float(w) + 6.0f), eighths(-2.0f, float(h) + 2.0f), 0.0f, 0.0f};
                switch (rng() % 6) {
                case 0: s.step = {0.0f, 0.0f, 0.0f, 0.0f}; break;           // one sample
                case 1: s.step = {whole(), 0.0f, 0.0f, 0.0f}; break;        // along one row
                case 2: s.step = {whole(), whole(), 0.0f, 0.0f}; break;     // slanted or vertical
                case 3: s.step = {float(int(rng() % 41) - 20) / 8.0f, 0.0f, 0.0f, 0.0f}; break;  // the row blend
                default: s.step = {any(), any(), 0.0f, 0.0f};
                }
                check_both(r, s, [&](size_t e, ref::Pixel& p) { return p = own(r, s, e), true; },
                           "exact span " + std::to_string(n++));
                if (HasFailure()) return;
            }
        }
    }
}

// Spans of the per-element paths (the blend loop, the row blend) on random
// coordinates that float does not hold exactly: every group equals the
// four-wide read at its coordinates, the float index accumulated by four.
// Whole groups only: elements past the count may take the zeros of the
// whole-span test, which looks at the first and the last element alone.
TEST(BorderSpan, PerElementPathsMatchTheFourWideRead) {
    std::mt19937 rng(29);
    for (auto [w, h] : {std::pair{9, 6}, std::pair{33, 3}}) {
        host::Image img(w, h, 1, 0, 0, host::Guard::Before);
        img.randomize(rng());
        const ImageRecord r = record(img);
        std::uniform_real_distribution<float> ox(-12.0f, float(w) + 12.0f), oy(-2.0f, float(h) + 2.0f),
            step(-2.5f, 2.5f);
        for (int i = 0; i < 60; ++i) {
            const bool one_row = i % 2 == 0;
            // one row on a random row pair, or any fractional slant
            const span_test::SpanCase c{"random", int32_t(rng() % 200) - 100, 4 * (rng() % 8), ox(rng),
                                        one_row ? float(rng() % uint32_t(h)) + 0.25f * float(rng() % 4) : oy(rng),
                                        step(rng), one_row ? 0.0f : step(rng) * 0.1f};
            for (Layout l : {Layout::Plain, Layout::Transposed})
                for (Tier t : env().tiers)
                    span_test::expect_groups_match_read4(env().lib, l, t, kValue, r, c, host::Guard::After);
        }
    }
}

// ---- the worked run patterns ------------------------------------------------------------

// A span whose origin has a fraction that float cannot hold exactly: the
// constant-weight groups ('I') take the origin's weights, the groups read
// four-wide ('S') their own, zero groups ('Z') are +0.0.  Each pattern is
// checked through the values it produces; the two kinds differ in the last
// bits for some element of most groups.
struct Pattern {
    const char* what;
    int w, h;
    Span span;
    const char* plain;
    const char* transposed;  // nullptr: as plain
};

void check_pattern(const Pattern& c) {
    host::Image img(c.w, c.h, 1, 0, 0, host::Guard::After);
    img.randomize(uint32_t(c.w * 7 + c.h));
    const ImageRecord r = record(img);
    for (Layout l : {Layout::Plain, Layout::Transposed}) {
        const char* runs = l == Layout::Transposed && c.transposed ? c.transposed : c.plain;
        ASSERT_EQ(std::strlen(runs), (c.span.count + 3) / 4) << c.what;
        check_span(l, r, c.span,
                   [&](size_t i, ref::Pixel& p) {
                       switch (runs[i / 4]) {
                       case 'Z': p = ref::kZero; break;
                       case 'I': p = constant_weight(r, c.span, i); break;
                       default: p = own(r, c.span, i);
                       }
                       return true;
                   },
                   c.what);
    }
}

TEST(BorderSpan, RunPatternsOfTheIntegerStepPaths) {
    const Pattern cases[] = {
        {"rightward across both edges", 20, 4, {0, 40, {-5.3f, 2.7f}, {1, 0}}, "ZSIIIISZZZ", nullptr},
        {"leftward across both edges", 20, 4, {0, 40, {25.3f, 2.7f}, {-1, 0}}, "ZSIIIISZZZ", nullptr},
        {"rightward, step 2, from a negative start", 30, 3, {-9, 37, {4.3f, 1.1f}, {2, 0}}, "ZSIIISZZZZ", nullptr},
        {"leftward, step -3", 40, 3, {0, 24, {44.7f, 0.9f}, {-3, 0}}, "SIISZZ", nullptr},
        {"no interior on a narrow image", 3, 2, {0, 8, {-1.1f, 0.5f}, {1, 0}}, "SS", nullptr},
        // the transposed unit-step window takes the group whose last tap is
        // the width into the interior, that tap 0.0; not with the bottom row
        // outside
        {"top tap row above the image", 20, 4, {0, 24, {0.6f, 0.3f}, {1, 0}}, "IIIISZ", "IIIIIZ"},
        {"bottom tap row below the image", 20, 4, {0, 24, {0.6f, 3.7f}, {1, 0}}, "IIIISZ", nullptr},
        {"window, last tap at the width", 40, 2, {0, 8, {33.0f, 1.5f}, {1, 0}}, "IS", "II"},
        {"window, columns 32 and 36", 40, 3, {32, 12, {0.7f, 1.2f}, {1, 0}}, "ISZ", "IIZ"},
        {"window, columns 28, 32, 36", 40, 3, {28, 12, {0.7f, 1.2f}, {1, 0}}, "IIS", "III"},
        {"window, bottom row outside", 40, 3, {32, 12, {0.7f, 2.7f}, {1, 0}}, "ISZ", nullptr},
        {"window leftward, columns 10, 6, 2", 30, 3, {-10, 16, {0.7f, 1.2f}, {-1, 0}}, "IISZ", "IIIZ"},
        {"window leftward, columns 6, 2", 30, 3, {-6, 12, {0.7f, 1.2f}, {-1, 0}}, "ISZ", nullptr},
        {"window leftward, columns 14, 10, 6, 2", 30, 3, {-14, 20, {0.7f, 1.2f}, {-1, 0}}, "IIISZ", nullptr},
        {"window leftward, columns 18 to 2", 30, 3, {-18, 24, {0.8f, 1.2f}, {-1, 0}}, "IIIISZ", "IIIIIZ"},
        {"down-right", 40, 40, {0, 60, {-10.3f, -20.3f}, {1, 1}}, "ZZZZZSIIIIIISSS", nullptr},
        {"down-right, row step 2", 40, 40, {0, 60, {-10.3f, -20.3f}, {1, 2}}, "ZZSIIIISSSSSSZZ", nullptr},
        {"down-right, column step 2", 40, 40, {0, 60, {-10.3f, -20.3f}, {2, 1}}, "ZZZZZSSSSSSSSSS", nullptr},
        {"down-left", 40, 40, {0, 60, {50.3f, -20.3f}, {-1, 1}}, "ZZZZZSIIIIIISZZ", nullptr},
        {"down-left, column step -2", 40, 40, {0, 60, {50.3f, -20.3f}, {-2, 1}}, "ZZZZZSSZZZZZZZZ", nullptr},
        {"up-right", 40, 40, {0, 60, {-10.3f, 60.7f}, {1, -1}}, "ZZZZZSIIIIIISSS", nullptr},
        {"up-left", 40, 40, {0, 60, {50.3f, 60.7f}, {-1, -1}}, "ZZZZZSIIIIIISZZ", nullptr},
        {"vertical on the left edge", 40, 40, {0, 60, {-0.3f, -20.3f}, {0, 1}}, "ZZZZZSSSSSSSSSS", nullptr},
        {"vertical, large row step", 40, 40, {0, 60, {5.7f, -3.7f}, {0, 7}}, "SSSSSSSSSSSSSSS", nullptr},
        {"up-left off a small image", 4, 4, {0, 40, {3.7f, 3.7f}, {-1, -1}}, "SSZZZZZZZZ", nullptr},
    };
    for (const Pattern& c : cases) check_pattern(c);
}

// Origins whose weights the elements' own coordinates do not keep: 2.3 + 2
// rounds above 4.3, so the interior and a per-element evaluation differ.
TEST(BorderSpan, InteriorsKeepTheOriginsWeights) {
    const Pattern cases[] = {
        {"origin 2.3, unit step", 8, 2, {0, 8, {2.3f, 1.5f}, {1, 0}}, "IS", nullptr},
        {"origin 2.3, row pair", 8, 3, {0, 8, {2.3f, 1.2f}, {1, 0}}, "IS", nullptr},
        {"diagonal from (3.3, 2.7)", 20, 15, {0, 16, {3.3f, 2.7f}, {1, 1}}, "IIIS", nullptr},
    };
    for (const Pattern& c : cases) check_pattern(c);
}

// The per-element paths on their worked spans: every element is the
// reference at its own coordinate, whichever phase stored it.
TEST(BorderSpan, BlendLoopAndRowBlendWorkedSpans) {
    struct Case {
        int w, h;
        Span span;
    };
    const Case cases[] = {
        {6, 5, {0, 24, {-2.0f, 2.2f}, {0.5f, 0.01f}}},  // zero, masked, direct, masked, zero
        {6, 5, {0, 40, {-2.0f, 2.2f}, {0.5f, 0.01f}}},
        {6, 5, {0, 12, {-1.0f, 0.2f}, {0.75f, 0.01f}}},  // along the top edge: every group masked
        {1, 5, {0, 12, {0.75f, 1.2f}, {0.0f, 0.3f}}},    // one column wide
        {6, 5, {0, 12, {0.5f, 1.2f}, {0.0f, 0.3f}}},
        {6, 5, {0, 12, {2.3f, 2.2f}, {1e30f, 0.01f}}},
        {10, 4, {0, 100, {-20.2f, 1.3f}, {0.5f, 0.0f}}},  // the row blend across both edges
        {10, 4, {0, 100, {30.2f, 1.3f}, {-0.5f, 0.0f}}},
        {10, 4, {0, 100, {-20.2f, 1.5f}, {0.5f, 0.0f}}},  // one row
        {10, 4, {0, 16, {-0.6f, 1.3f}, {0.25f, 0.0f}}},   // never wholly inside
        {1, 4, {0, 16, {0.5f, 1.3f}, {0x1p-20f, 0.0f}}},  // one column wide, x = 0.5
        {10, 4, {4194304, 16, {5.2f, 1.5f}, {0.0f, 0.0f}}},  // x fails the gate with a zero step
        {10, 4, {0, 16, {5.2f, 1.3f}, {-0.0f, 0.0f}}},
        {10, 4, {0, 16, {5.2f, 0.3f}, {0.5f, 0.0f}}},  // a tap row outside: the blend loop
        {10, 4, {0, 16, {5.2f, 3.5f}, {0.5f, 0.0f}}},
        {10, 4, {0, 16, {5.2f, 3.6f}, {0.5f, 0.0f}}},
    };
    for (const Case& c : cases) {
        host::Image img(c.w, c.h, 1, 0, 0, host::Guard::After);
        img.randomize(uint32_t(c.w + 17 * c.h));
        const ImageRecord r = record(img);
        check_both(r, c.span, [&](size_t i, ref::Pixel& p) { return p = own(r, c.span, i), true; }, "worked span");
    }
}

// ---- the whole-span test, the gate and the 64-bit bounds ---------------------------------

TEST(BorderSpan, WholeSpanTestReadsAllFourLanes) {
    host::Image img(8, 6, 1, 0, 0, host::Guard::After);
    img.randomize(3);
    ImageRecord r = record(img);
    const Want zeros = [](size_t, ref::Pixel& p) { return p = ref::kZero, true; };
    auto by_rule = [&](const Span& s) { return [&r, s](size_t i, ref::Pixel& p) { return p = own(r, s, i), true; }; };
    const Span inside{0, 9, {1.25f, 2.5f, 0.0f, 0.0f}, {0.5f, 0.0f, 0.0f, 0.0f}};
    check_both(r, inside, by_rule(inside), "inside");
    Span s = inside;
    s.origin[2] = -5.0f;
    check_both(r, s, zeros, "origin lane 2 at -5");
    s = inside;
    s.start = 1;
    s.step[3] = -1.0f;  // lane 3 from -1 to -9
    check_both(r, s, zeros, "step lane 3 at -1");
    r.size[2] = -0.5f;
    check_both(r, inside, zeros, "size lane 2 at -0.5");
    r.size[2] = -0.49f;
    check_both(r, inside, by_rule(inside), "size lane 2 at -0.49");
}

// The edges of the whole-span test and of the gate: half a texel beyond an
// edge is outside, anything less is not; the fraction that rounds to 1.0.
TEST(BorderSpan, EdgesOfTheWholeSpanTestAndTheGate) {
    host::Image img(10, 4, 1, 0, 0, host::Guard::Before);
    img.randomize(5);
    const ImageRecord r = record(img);
    const float tiny = 0x1p-25f;
    const Span cases[] = {
        {0, 8, {-0.5f, 3.0f}, {0.0f, 0.0f}},         // zeros
        {0, 8, {-0.49f, 3.0f}, {0.0f, 0.0f}},        // column 0 with weight 0.01
        {0, 8, {10.5f, 1.5f}, {0.0f, 0.0f}},         // zeros
        {0, 8, {10.49f, 1.5f}, {0.0f, 0.0f}},        // the last column, 0.99 outside
        {0, 8, {-0.5f + tiny, 1.5f}, {0.0f, 0.0f}},  // u rounds to -1: zeros, not caught by the test
        {0, 8, {0.5f - tiny, 1.5f}, {1.0f, 0.0f}},   // fraction rounds to 1.0: the row blend
        {0, 12, {-0.4f, 2.0f}, {0.1f, 0.0f}},        // within half a texel of the image
        {-3, 8, {1.5f, 2.5f}, {1.0f, 0.0f}},
        {0, 5, {3.25f, 4.5f - 2 * tiny}, {2.0f, 0.0f}},
        {0, 40, {1.25f, -0.5f + tiny}, {1.0f, 0.0f}},  // both tap rows above the image
        {0, 40, {1.25f, -0.5f + tiny}, {0.5f, 0.0f}},
        {0, 16, {0.75f, 0.5f}, {0.0f, 0.0f}},
        {8388600, 16, {1.5f, 2.5f}, {0.0f, 0.0f}},  // the last index at 2^23: both axes fail the gate
        {0, 9, {1.5f, 2.5f}, {-0.0f, -0.0f}},
    };
    for (const Span& s : cases)
        check_both(r, s, [&](size_t i, ref::Pixel& p) { return p = own(r, s, i), true; }, "edge case");
}

// Integer steps whose tap arithmetic would leave 32 bits take the paths of
// per-element coordinates; nothing outside the image is read.
TEST(BorderSpan, HugeIntegerStepsAndStartsStayInside) {
    host::Image img(200, 10, 1, 0, 0, host::Guard::After);
    img.randomize(11);
    const ImageRecord r = record(img);
    const Span cases[] = {
        {0, 12, {100.5f, 5.5f}, {1431655808.0f, 0.0f}},
        {0, 12, {100.5f, 5.5f}, {-1431655808.0f, 0.0f}},
        {0, 12, {100.5f, 5.5f}, {1431655808.0f, 1.0f}},
        {0, 12, {100.5f, 5.5f}, {0.0f, 1431655808.0f}},
        {-2147483647, 8, {2147483647.0f, 5.5f}, {1.0f, 0.0f}},  // the start brings x back near the image
        {2147483640, 8, {-2147483600.0f, 5.5f}, {1.0f, 0.0f}},
        {0, 12, {100.5f, 5.5f}, {-2147483648.0f, 0.0f}},
        {3, 4, {3e9f, 5.5f}, {-1e9f, 0.0f}},  // the origin beyond 2^31
    };
    for (const Span& s : cases)
        check_both(r, s, [&](size_t i, ref::Pixel& p) { return p = own(r, s, i), true; }, "huge step");
}

// A count beyond 32 bits must not wrap the last index back to the first:
// start 0 and count 2^31 + 1 (or 2^32 + 1) on a line that crosses the image
// is not one zero run.  The destination is one shared page followed by an
// inaccessible one: a child process writes the first page and dies there;
// the parent then reads what it wrote.
TEST(BorderSpan, CountsBeyond32BitsDoNotWrapTheLastIndex) {
    host::Image img(20, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 20; ++x) img.set(x, y, 0, uint16_t(20000 + x), uint16_t(30000 + y), 1000, 60000);
    const ImageRecord r = record(img);
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    std::vector<size_t> counts = {(size_t(1) << 31) + 1};
    if (sizeof(size_t) == 8) counts.push_back(size_t((uint64_t(1) << 32) + 1));
    for (size_t count : counts)
        for (Layout l : {Layout::Plain, Layout::Transposed})
            for (Tier t : env().tiers) {
                const Span s{0, count, {-10.0f, 1.5f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}};
                float* planes[4];
                void* maps[4];
                for (int c = 0; c < 4; ++c) {
                    maps[c] = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
                    ASSERT_NE(maps[c], MAP_FAILED);
                    ASSERT_EQ(mprotect(static_cast<char*>(maps[c]) + page, page, PROT_NONE), 0);
                    planes[c] = static_cast<float*>(maps[c]);
                }
                const pid_t child = fork();
                ASSERT_GE(child, 0);
                if (child == 0) {
                    call(l, t, r, s, planes);
                    _exit(0);
                }
                int status = 0;
                waitpid(child, &status, 0);
                EXPECT_TRUE(WIFSIGNALED(status)) << "the span stopped before the end of its destination";
                // elements 10 to 29 lie in the image
                for (size_t i = 8; i < 32; ++i) {
                    const ref::Pixel want = own(r, s, i);
                    for (int c = 0; c < 4; ++c) {
                        const float got = l == Layout::Plain ? planes[0][4 * i + c] : planes[c][i];
                        EXPECT_TRUE(same(got, want[c]))
                            << "count " << count << ", element " << i << ", tier " << host::tier_name(t) << ": got "
                            << got << ", want " << want[c];
                    }
                }
                for (void* m : maps) munmap(m, 2 * page);
            }
}

// ---- non-finite coordinates ------------------------------------------------------------------

// The blend loop: a lane with a non-finite coordinate is +0.0 in a zero-run
// group and NaN in a blended one.  Groups that other paths read four-wide
// hold the four-wide read's own result (its rule for infinities).
TEST(BorderSpan, NonFiniteLanes) {
    host::Image img(6, 5, 1, 0, 0, host::Guard::After);
    img.randomize(13);
    const ImageRecord r = record(img);
    {
        const Span s{0, 12, {2.3f, 2.2f}, {2e38f, 0.01f}};
        check_both(r, s,
                   [&](size_t i, ref::Pixel& p) {
                       if (i == 0) p = own(r, s, i);
                       else if (i == 1) p = ref::kZero;  // huge but finite: outside
                       else p = {kNaN, kNaN, kNaN, kNaN};
                       return true;
                   },
                   "blended infinite lanes");
    }
    for (const Span& s : {Span{0, 12, {kNaN, 2.2f}, {1.5f, 0.01f}}, Span{0, 12, {2.5f, 2.2f}, {kNaN, 0.25f}},
                          Span{-4, 12, {2.5f, 2.2f}, {kInf, 0.25f}}})
        check_both(r, s, [](size_t, ref::Pixel& p) { return p = ref::kZero, true; }, "zero-run non-finite lanes");
    // along one row: trailing groups read four-wide, x overflowing to infinity
    for (const Span& s : {Span{0, 16, {2.3f, 1.5f}, {1e38f, 0.0f}}, Span{0, 16, {2.3f, 1.25f}, {-1e38f, 0.0f}},
                          Span{0, 8, {2.3f, 1.5f}, {kNaN, 0.0f}}})
        for (Layout l : {Layout::Plain, Layout::Transposed})
            for (Tier t : env().tiers) {
                const std::vector<float> got = read_span(l, t, r, s);
                const int slot = (l == Layout::Plain ? TOVAN_PLAIN_READ4_2D_FF : TOVAN_T_READ4_2D_FF) + kValue;
                auto read4 = env().lib.entry<tovan_read4_fn>(l, t, slot);
                for (size_t g = 0; g < (s.count + 3) / 4; ++g) {
                    float x[4], y[4], q[16];
                    for (int k = 0; k < 4; ++k) x[k] = coord(s, 0, 4 * g + k), y[k] = s.origin[1];
                    const QuadSample v = read4(&r, _mm_loadu_ps(x), _mm_loadu_ps(y));
                    std::memcpy(q, &v, sizeof q);
                    for (int k = 0; k < 4; ++k)
                        for (int c = 0; c < 4; ++c) {
                            const float want = l == Layout::Plain ? q[4 * k + c] : q[4 * c + k];
                            EXPECT_TRUE(same(got[16 * g + 4 * k + c], want))
                                << show(s) << ", " << host::tier_name(t) << ", element " << 4 * g + k;
                        }
                }
            }
}

// ---- memory that must not be read --------------------------------------------------------------

// Spans every group of which is stored as zeros load nothing: the pixel
// memory is made inaccessible around them.
TEST(BorderSpan, ZeroGroupsLoadNothing) {
    host::Image img(4, 4, 1, 0, 0, host::Guard::After);
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    unsigned char* first =
        reinterpret_cast<unsigned char*>(reinterpret_cast<uintptr_t>(img.data()) & ~uintptr_t(page - 1));
    const ImageRecord r = record(img);
    const Span cases[] = {
        {0, 64, {-30.0f, 1.5f}, {0.25f, 0.0f}},          // wholly left: the whole-span test
        {0, 64, {1.5f, 9.0f}, {0.0f, 1.0f}},             // wholly below
        {0, 8, {-3.0f, 12.0f}, {1.0f, -1.0f}},           // past a corner, whole steps
        {0, 8, {-3.0f, 12.0f}, {1.5f, -1.5f}},           // past a corner, the blend loop
        {0, 40, {1.25f, -0.5f + 0x1p-25f}, {1.0f, 0.0f}},  // both tap rows above the image
        {0, 40, {-0.5f + 0x1p-25f, 1.5f}, {0.0f, 0.0f}},   // a constant span on an outside pair
        {0, 40, {-0.5f + 0x1p-25f, 1.5f}, {0.0f, 1.0f}},
    };
    ASSERT_EQ(mprotect(first, img.span_bytes() + size_t(img.data() - first), PROT_NONE), 0);
    for (const Span& s : cases)
        for (Layout l : {Layout::Plain, Layout::Transposed})
            for (Tier t : env().tiers) {
                const std::vector<float> got = read_span(l, t, r, s);
                for (size_t i = 0; i < 4 * s.count; ++i) ASSERT_EQ(bits(got[i]), 0u) << show(s);
            }
    mprotect(first, img.span_bytes() + size_t(img.data() - first), PROT_READ | PROT_WRITE);
}

}  // namespace
