// Span reads along long slanted lines, the rows of a rotated destination:
// spans of a hundred elements and more, long enough for the loops over
// groups to touch the texels of later groups ahead of them, on images of odd
// and power-of-two extents placed against inaccessible pages.  Every value,
// both layouts, every tier: each group against the four-wide read at its
// coordinates, each element against the scalar reference of the rules where
// they fix it, tiers against each other and the layouts against each other.
#include "reference/sampling_ref.h"
#include "span_support.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace span_test;

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr double kPi = 3.14159265358979323846;

const std::vector<unsigned> kValues = {0, 1, 2, 8, 9, 10, 11, 12, 16, 17, 18, 24, 25, 26, 27, 28};

bool address_none(unsigned v) { return (v & 7u) == 0; }
bool border_linear(unsigned v) { return v == 17 || v == 25; }

// A step the integer-step paths of values 17 and 18 take as whole: an
// integral float in the int32 range.
bool whole_step(float d) { return d >= -2147483648.0f && d < 2147483648.0f && d == std::floor(d); }

struct Scene {
    Scene(int w, int h, host::Guard guard, int64_t pitch, uint32_t seed)
        : image(w, h, 1, pitch, 0, guard, 0x7FFF) {
        image.randomize(seed);
        record = host::record_2d(image, env().k);
    }
    host::Image image;
    ImageRecord record;
};

// What a group of a span of value v must equal.  `read4`: the four-wide read
// at its coordinates, bit for bit.  The bilinear values with integer-step
// paths (17, 18) only where the span takes a per-element path for certain:
// a y step that is not whole; for 18 an origin below 2^30 (the span clamps
// it there); for 17 finite coordinates and whole groups of the count (its
// test of the span's ends looks at the last element, not at the padding).
// Address mode none only where the rules fix every lane: out of the image
// the coordinates are the caller's duty.  `lane[k]`: the rules fix lane k,
// so that it equals the scalar reference.
struct GroupRule {
    bool read4;
    bool lane[4];
};

std::vector<GroupRule> group_rules(unsigned v, const ImageRecord& r, const SpanCase& s,
                                   const std::vector<GroupCoords>& c) {
    std::vector<GroupRule> rules(c.size());
    const bool per_element = !whole_step(s.dy) && (v != 18 || (s.ox < 1073741824.0f && s.oy < 1073741824.0f));
    for (size_t g = 0; g < c.size(); ++g) {
        GroupRule& q = rules[g];
        bool all = true, finite = true;
        for (int k = 0; k < 4; ++k) {
            q.lane[k] = ref::defined_at(v, c[g].x[k], r.size[0]) && ref::defined_at(v, c[g].y[k], r.size[1]);
            all = all && q.lane[k];
            finite = finite && std::isfinite(c[g].x[k]) && std::isfinite(c[g].y[k]);
        }
        if (v == 17 || v == 18) {
            q.read4 = per_element && (v == 18 || (finite && 4 * (g + 1) <= s.count));
            for (bool& l : q.lane) l = l && q.read4;
        } else {
            q.read4 = !address_none(v) || all;
        }
    }
    return rules;
}

// The scalar reference of the elements of a group whose lanes the rules fix
// (the others are not read: in address mode none they may lie anywhere).
// Linear clamp to border decides its blends for the four lanes together.
std::array<ref::Pixel, 4> reference_group(unsigned v, const ImageRecord& r, const GroupCoords& c,
                                          const GroupRule& rule) {
    if (border_linear(v)) return ref::read4_2d_border(r, v, c.x.data(), c.y.data());
    std::array<ref::Pixel, 4> out{};
    for (int k = 0; k < 4; ++k)
        if (rule.lane[k]) out[k] = ref::read_2d(r, v, c.x[k], c.y[k]);
    return out;
}

// The span of one value, layout and tier: the result, the canaries, and the
// stored groups, the destination with canaries on both sides, or (guarded)
// ending at an inaccessible page with canaries before it.
std::vector<Quad> read_groups(Layout l, Tier t, bool guarded, unsigned v, const ImageRecord& r, const SpanCase& s) {
    host::SpanBuffer buf(l, s.count, guarded ? host::Guard::After : host::Guard::None);
    buf.clear(0x7FC0DEADu);
    EXPECT_EQ(host::read_span(env().lib, t, v, r, s.start, s.count, s.ox, s.oy, s.dx, s.dy, buf), 0)
        << describe(s, v, l, t);
    EXPECT_TRUE(buf.canaries_intact()) << describe(s, v, l, t);
    std::vector<Quad> out(buf.groups());
    for (size_t g = 0; g < out.size(); ++g) {
        if (l == Layout::Plain) {
            std::memcpy(out[g].data(), buf.rgba() + 16 * g, sizeof(Quad));
            continue;
        }
        for (int k = 0; k < 4; ++k)
            for (int ch = 0; ch < 4; ++ch) out[g][4 * k + ch] = buf.plane(ch)[4 * g + size_t(k)];
    }
    return out;
}

// equal bits, or NaN where the other is NaN
bool same_quad(const Quad& a, const Quad& b) {
    if (std::memcmp(a.data(), b.data(), sizeof(Quad)) == 0) return true;
    for (int i = 0; i < 16; ++i)
        if (!same(a[i], b[i])) return false;
    return true;
}

// Every value on one line given in texel units (scaled for the normalized
// values), on every tier and both layouts: each group against the four-wide
// read of the same value, layout and tier where it must equal it, each
// element the rules fix against the reference, every tier against the
// lowest one in each layout (groups the rules fix), and the layouts against
// each other (groups equal to the four-wide read).  The highest tier of the
// plain layout writes to a destination that ends at an inaccessible page.
void check_line(const Scene& scene, const SpanCase& line) {
    Env& e = env();
    const ImageRecord& r = scene.record;
    for (unsigned v : kValues) {
        const SpanCase s = for_value(line, v, r);
        const size_t groups = (s.count + 3) / 4;
        const std::vector<GroupCoords> coords = span_coords(s, groups);
        const std::vector<GroupRule> rules = group_rules(v, r, s, coords);
        std::vector<Quad> want(groups);
        std::vector<bool> every_lane(groups);
        for (size_t g = 0; g < groups; ++g) {
            const bool* lane = rules[g].lane;
            every_lane[g] = lane[0] && lane[1] && lane[2] && lane[3];
            if (lane[0] || lane[1] || lane[2] || lane[3]) {
                const std::array<ref::Pixel, 4> p = reference_group(v, r, coords[g], rules[g]);
                std::memcpy(want[g].data(), p.data(), sizeof(Quad));
            }
        }
        std::vector<Quad> plain;
        for (Layout l : {Layout::Plain, Layout::Transposed}) {
            std::vector<Quad> lowest;
            for (size_t ti = 0; ti < e.tiers.size(); ++ti) {
                const Tier t = e.tiers[ti];
                const tovan_read4_fn entry = read4_entry(e.lib, l, t, v);
                const bool guarded = l == Layout::Plain && ti + 1 == e.tiers.size();
                const std::vector<Quad> got = read_groups(l, t, guarded, v, r, s);
                auto fail = [&](size_t g, int i, const char* what, float want_value) {
                    ADD_FAILURE() << describe(s, v, l, t) << ": group " << g << " element " << i / 4 << " channel "
                                  << i % 4 << ": got " << got[g][i] << ", " << what << " gives " << want_value
                                  << " at (" << coords[g].x[i / 4] << ", " << coords[g].y[i / 4] << ")";
                };
                for (size_t g = 0; g < groups; ++g) {
                    if (rules[g].read4) {
                        const Quad q = read4(entry, l, r, coords[g]);
                        if (!same_quad(got[g], q))
                            for (int i = 0; i < 16; ++i)
                                if (!same(got[g][i], q[i])) return fail(g, i, "the four-wide read", q[i]);
                    }
                    if (!every_lane[g] || !same_quad(got[g], want[g]))
                        for (int i = 0; i < 16; ++i)
                            if (rules[g].lane[i / 4] && !same(got[g][i], want[g][i]))
                                return fail(g, i, "the reference", want[g][i]);
                    if ((rules[g].read4 || !address_none(v)) && !lowest.empty() && !same_quad(got[g], lowest[g]))
                        for (int i = 0; i < 16; ++i)
                            if (!same(got[g][i], lowest[g][i]))
                                return fail(g, i, host::tier_name(e.tiers[0]), lowest[g][i]);
                    if (rules[g].read4 && !plain.empty() && ti == 0 && !same_quad(got[g], plain[g]))
                        for (int i = 0; i < 16; ++i)
                            if (!same(got[g][i], plain[g][i])) return fail(g, i, "the plain layout", plain[g][i]);
                }
                if (lowest.empty()) lowest = got;
            }
            if (l == Layout::Plain) plain = lowest;
        }
    }
}

// The images: odd extents with padded rows (the padding holds words no read
// may blend in), and a power-of-two image on which normalized coordinates
// divide exactly; each against an inaccessible page before its first pixel
// and after its last.
template <class Body>
void for_each_scene(Body body) {
    for (host::Guard guard : {host::Guard::Before, host::Guard::After}) {
        body(Scene(61, 37, guard, 61 * 8 + 24, 61));
        if (testing::Test::HasFailure()) return;
        body(Scene(64, 32, guard, 0, 64));
        if (testing::Test::HasFailure()) return;
    }
}

std::string show(const SpanCase& s) {
    char b[200];
    std::snprintf(b, sizeof b, "%s: start %d, count %zu, origin (%.9g, %.9g), step (%.9g, %.9g)", s.what, s.start,
                  s.count, s.ox, s.oy, s.dx, s.dy);
    return b;
}

// The line of a rotated destination row: direction at `degrees`, `scale`
// texels an element, passing `offset` texels beside the image's centre
// (along the normal) at the span's middle element.  Computed in double,
// rounded once.
SpanCase rotated(const char* what, const ImageRecord& r, double degrees, double scale, double offset, int32_t start,
                 size_t count) {
    const double a = degrees * kPi / 180.0;
    const double ux = scale * std::cos(a), uy = scale * std::sin(a), nx = -std::sin(a), ny = std::cos(a);
    const double mid = double(start) + double(count) / 2.0;
    const double cx = r.size[0] / 2.0 + offset * nx, cy = r.size[1] / 2.0 + offset * ny;
    return {what, start, count, float(cx - mid * ux), float(cy - mid * uy), float(ux), float(uy)};
}

// the offset of the line at `degrees` through the point (px, py)
double offset_through(const ImageRecord& r, double degrees, double px, double py) {
    const double a = degrees * kPi / 180.0;
    return (px - r.size[0] / 2.0) * -std::sin(a) + (py - r.size[1] / 2.0) * std::cos(a);
}

// The line through (px, py) at line index `at`, with the given step.
SpanCase through(const char* what, double px, double py, double at, float dx, float dy, int32_t start, size_t count) {
    return {what, start, count, float(px - double(dx) * at), float(py - double(dy) * at), dx, dy};
}

// ---- rotated rows ----------------------------------------------------------------------

// Rotations by small and large angles in every quadrant, at full and 0.7
// scale: lines through the centre and beside it, lines through each corner
// (leaving the image there, or crossing it corner to corner), lines wholly
// outside; the line index starting before, at and far after 0.
TEST(SpanSlant, RotatedRowsAcrossTheImage) {
    const double angles[] = {2, 4, 10, 30, -3, 93, 150, 184, 266};
    const int32_t starts[] = {-150, 0, 777, -5003};
    const size_t counts[] = {101, 256, 399, 300, 180};
    for_each_scene([&](const Scene& scene) {
        const ImageRecord& r = scene.record;
        const double W = r.size[0], H = r.size[1];
        int n = 0;
        for (double deg : angles)
            for (double scale : {1.0, 0.7}) {
                const double offsets[] = {0.0, 7.3, -H / 2.0 + 0.3,
                                          offset_through(r, deg, 0, 0), offset_through(r, deg, W, 0),
                                          offset_through(r, deg, 0, H), offset_through(r, deg, W, H),
                                          std::hypot(W, H) / 2.0 + 2.5};
                for (double off : offsets) {
                    const SpanCase s = rotated("rotated row", r, deg, scale, off, starts[n % 4], counts[n % 5]);
                    ++n;
                    SCOPED_TRACE(std::to_string(deg) + " degrees, scale " + std::to_string(scale) + ", offset " +
                                 std::to_string(off));
                    check_line(scene, s);
                    if (HasFailure()) return;
                }
            }
    });
}

// ---- the edges of the image ------------------------------------------------------------

// Lines along the first and the last row and column: exactly on the edge,
// within half a texel of it, on the centres of the edge texels, in both
// directions; each without drift (the per-element paths of values 17 and 18
// are not taken there) and drifting by a little under half a texel over the
// span.
TEST(SpanSlant, LinesAlongTheEdges) {
    for_each_scene([&](const Scene& scene) {
        const ImageRecord& r = scene.record;
        const float W = r.size[0], H = r.size[1];
        const float drift = 1.0f / 1024.0f;  // 0.39 texel over 400 elements
        std::vector<SpanCase> lines;
        for (float y : {0.0f, 0.25f, 0.5f, H - 0.5f, H - 0.25f, H}) {
            const float down = y < H / 2 ? drift : -drift;
            lines.push_back(through("along a row", -20.0, y, 0, 0.9f, 0.0f, 0, 120));
            lines.push_back(through("along a row, leftward", W + 30.0, y, 0, -1.1f, 0.0f, 0, 100));
            lines.push_back(through("along a row, drifting inward", -40.0, y, 0, 0.3f, down, 0, 400));
            lines.push_back(through("along a row, leftward, drifting inward", W + 12.0, y, 0, -0.76f, down, 0, 400));
        }
        for (float x : {0.0f, 0.25f, 0.5f, W - 0.5f, W - 0.25f, W}) {
            const float right = x < W / 2 ? drift : -drift;
            lines.push_back(through("down a column", x, -10.0, 0, 0.0f, 0.35f, 0, 160));
            lines.push_back(through("up a column", x, H + 8.0, 0, 0.0f, -0.5f, 0, 100));
            lines.push_back(through("down a column, drifting inward", x, -3.0, 0, right, 0.11f, 0, 400));
            lines.push_back(through("up a column, drifting inward", x, H + 5.0, 0, right, -0.13f, 0, 400));
        }
        for (const SpanCase& s : lines) {
            SCOPED_TRACE(show(s));
            check_line(scene, s);
            if (HasFailure()) return;
        }
    });
}

// ---- the choice of the bilinear loop ---------------------------------------------------

// The bilinear loop tests a group for the four-wide read's run of two rows
// first where the step (in texels) makes runs likely, and gathers alone
// elsewhere.  Steps just on either side of that choice: about the x step
// with nearly no y step, about the y step with an x step of 1, and both
// away from their best; steps where one factor of the choice is about 0.
// Forward and backward, through the middle of the image, across its edges,
// and along its last row (a quarter of the y step), so that each loop meets
// groups that are runs and groups that are not.
TEST(SpanSlant, StepsOnBothSidesOfTheRunChoice) {
    const float tiny = 1.0f / 1024.0f;
    const float pairs[][2] = {
        {0.745f, tiny}, {0.755f, tiny}, {1.245f, tiny}, {1.255f, tiny},  // |dx - 1| about 1/4
        {1.0f, 0.245f}, {1.0f, 0.255f}, {1.0f, -0.245f}, {1.0f, -0.255f},  // |dy| about 1/4
        {0.9f, 0.21f}, {0.9f, 0.22f}, {1.1f, -0.21f}, {1.1f, -0.22f},    // 0.7 * (1 - 3 |dy|) about 1/4
        {0.9f, 0.33f}, {1.1f, 0.34f}, {0.66f, 0.01f}, {1.34f, -0.01f},  // one factor about 0
    };
    for_each_scene([&](const Scene& scene) {
        const ImageRecord& r = scene.record;
        const double W = r.size[0], H = r.size[1];
        for (const auto& p : pairs)
            for (float sign : {1.0f, -1.0f}) {
                const float dx = sign * p[0], dy = sign * p[1];
                const SpanCase lines[] = {
                    through("through the middle", W / 2 + 0.3, H / 2 - 0.2, 100, dx, dy, 0, 200),
                    through("across the edges", W / 2 - 0.1, H * 0.8, 5, dx, dy, -130, 260),
                    through("near the last row", W / 2, H - 1.2, 60, dx, dy * 0.25f, 0, 140),
                };
                for (const SpanCase& s : lines) {
                    SCOPED_TRACE(show(s));
                    check_line(scene, s);
                    if (HasFailure()) return;
                }
            }
    });
}

// ---- lines the look-ahead refuses, or follows only roughly ------------------------------

// Lines whose positions ahead are not followed (not finite, beyond 2^30
// texels, a group's step beyond 2^30), whose walk would wrap or leave the
// image while the groups come back, whose index passes 2^24 (the float index
// then rounds) or wraps at 2^31, and the shortest spans that are walked at
// all, for an image whose centre lies near (30, 18).
std::vector<SpanCase> refused_or_rough_lines() {
    const double t24 = 16777216.0, t26 = 67108864.0;
    return {
        {"NaN x step", -50, 300, 30.5f, 18.5f, kNaN, 0.3f},
        {"NaN y step", -50, 300, 10.2f, 18.5f, 0.4f, kNaN},
        {"NaN x origin", -50, 300, kNaN, 18.5f, 0.4f, 0.1f},
        {"NaN y origin", -50, 300, 20.7f, kNaN, 0.4f, 0.1f},
        {"infinite x step", 0, 300, 5.5f, 5.5f, kInf, 0.2f},
        {"infinite y step", -9, 300, 5.5f, 5.5f, 0.6f, -kInf},
        {"infinite x origin", 0, 300, -kInf, 3.3f, 0.7f, 0.1f},
        {"infinite y origin", 0, 300, 3.3f, kInf, 0.7f, 0.1f},
        {"origin beyond 2^30", 0, 300, 1.5e9f, 10.5f, -0.75f, 0.01f},
        {"origin below -2^30", 0, 300, 20.5f, -3e9f, 0.75f, 0.37f},
        {"origin -3e9 brought back by a huge step", 0, 400, -3e9f, 20.3f, 1e7f, 0.013f},
        {"step 3e9", 0, 300, 30.3f, 18.2f, 3e9f, 0.01f},
        // four steps beyond 2^30 (refused) and just below it (refused too:
        // the walk would leave +-2^30 within a few groups), from index -32,
        // so that element 32 is at the origin
        {"a group's step beyond 2^30", -32, 400, 30.3f, 18.2f, 2.7e8f, 0.37f},
        {"a group's step below 2^30", -32, 400, 30.3f, 18.2f, 2.6e8f, 0.37f},
        {"a group's y step below 2^30", -32, 400, 30.3f, 18.2f, 0.37f, -2.6e8f},
        {"a huge step, the image at index 0", -40, 300, 30.3f, 18.6f, 1e6f, 0.013f},
        // the far end of the walk just inside and just outside 2^30 texels
        // (element 0 of the last group, index 396, at 1.0732e9 and 1.0771e9)
        {"the last group just inside 2^30", 0, 400, 30.3f, 18.2f, 2.71e6f, 0.013f},
        {"the last group just beyond 2^30", 0, 400, 30.3f, 18.2f, 2.72e6f, 0.013f},
        through("index passing 2^24", 30.3, 18.4, t24 + 40, 0.75f, 0.0101f, int32_t(t24) - 160, 400),
        through("index passing 2^24, backward", 30.3, 18.4, -t24 - 40, 0.75f, -0.0101f, -int32_t(t24) + 160 - 400,
                400),
        through("index passing 2^26: the float index stalls", 30.3, 18.4, t26 + 40, 2e-7f, 1e-7f,
                int32_t(t26) - 160, 400),
        through("index wrapping at 2^31", 30.3, 18.4, 2147483647.0, 0x1p-27f, 0x1p-28f, 2147483647 - 150, 300),
        {"index from -2^31", -2147483647 - 1, 300, 30.5f, 18.5f, 0x1p-27f, -0x1p-28f},
        // 8 groups (not walked), 9 (one group touched ahead), 10
        {"eight groups", 0, 32, 3.2f, 2.1f, 0.93f, 0.29f},
        {"nine groups, the last with one element", 0, 33, 3.2f, 2.1f, 0.93f, 0.29f},
        {"nine groups", 0, 36, 3.2f, 2.1f, 0.93f, 0.29f},
        {"ten groups, the last with one element", 0, 37, 3.2f, 2.1f, 0.93f, 0.29f},
    };
}

// Those lines on a small image: each still the four-wide read's values where
// the rules fix them.
TEST(SpanSlant, LinesTheLookAheadRefusesOrFollowsRoughly) {
    for (host::Guard guard : {host::Guard::Before, host::Guard::After}) {
        const Scene scene(61, 37, guard, 0, 37);
        for (const SpanCase& s : refused_or_rough_lines()) {
            SCOPED_TRACE(show(s));
            check_line(scene, s);
            if (HasFailure()) return;
        }
    }
}

// ---- the images and spans on which the look-ahead runs ---------------------------------

// Texels are touched ahead only on images of more than 512 x 512 texels and
// on spans of more than eight groups, by a twin of each entry.  On an image
// of exactly 512 x 512 texels and on one a column wider (the first that is
// walked), each against an inaccessible page before and after it: rotated
// rows through the middle and across a corner, lines leaving the image
// through its last row, the bottom of its first column and its first texel,
// spans of eight and nine groups, and the lines above, moved to the image's
// middle.
TEST(SpanSlant, ImagesOnBothSidesOfTheLookAhead) {
    for (int width : {512, 513})
        for (host::Guard guard : {host::Guard::Before, host::Guard::After}) {
            const Scene scene(width, 512, guard, 0, uint32_t(width));
            const ImageRecord& r = scene.record;
            SCOPED_TRACE(std::to_string(width) + " x 512");
            std::vector<SpanCase> lines = {
                rotated("rotated row", r, 4, 1.0, 0.0, 0, 700),
                rotated("rotated row", r, 10, 0.7, 3.3, -64, 600),
                rotated("rotated row across a corner", r, 2, 1.0, offset_through(r, 2, 0, 0) + 1.5, 0, 700),
                rotated("rotated row, backward", r, 184, 1.0, 0.0, 16, 500),
                // element 200, which a group touches ahead, on the texel past
                // the last one of the last row, or below the first column
                through("out through the last row", r.size[0] - 0.5, r.size[1] - 0.5, 199, 1.0f, 0.004f, 0, 400),
                through("out through the first column", 0.5, r.size[1] - 0.5, 199, 0.004f, 0.9f, 0, 400),
                through("out through the first texel", 0.5, 0.5, 200, -1.0f, -0.004f, 0, 400),
                through("eight groups", 200.3, 300.2, 0, 0.93f, 0.29f, 0, 32),
                through("nine groups", 200.3, 300.2, 0, 0.93f, 0.29f, 0, 33),
                through("eight groups, a step near one texel", 200.3, 300.2, 0, 1.01f, 0.05f, 0, 29),
                through("nine groups, a step near one texel", 200.3, 300.2, 0, 1.01f, 0.05f, 0, 36),
            };
            for (SpanCase s : refused_or_rough_lines()) {
                s.ox += 220.0f, s.oy += 230.0f;
                lines.push_back(s);
            }
            for (const SpanCase& s : lines) {
                SCOPED_TRACE(show(s));
                check_line(scene, s);
                if (HasFailure()) return;
            }
        }
}

// ---- the choice of form on short spans and where the column phase stays put -------------

// Spans of eight groups or fewer take the four-wide read per group where the
// x step lies within 1/8 of a texel and the y step within 1/5, and make the
// whole choice elsewhere; longer spans with |dx - 1| of 1/8 or more look at
// the column phase of their middle group where it moves less than a texel
// over the span.  Steps and phases on either side of each bound, on spans
// of eight and nine groups and longer ones: an x step about 0.875 and 1.125
// and a y step about +-0.2, |dx - 1| about 1/8 on a long span, x steps of
// 0.75 and 1.25 (whose groups keep their phase) with the middle group's
// phase just below and above the bound of a run, and x steps whose phase
// drifts by just under and just over a texel over the span.
TEST(SpanSlant, StepsOnBothSidesOfTheShortSpanAndPhaseChoices) {
    const float tiny = 1.0f / 1024.0f;
    for_each_scene([&](const Scene& scene) {
        const ImageRecord& r = scene.record;
        const double W = r.size[0], H = r.size[1];
        std::vector<SpanCase> lines;
        const float short_steps[][2] = {{0.874f, 0.03f}, {0.876f, 0.03f}, {1.124f, 0.03f}, {1.126f, 0.03f},
                                        {1.0f, 0.199f},  {1.0f, 0.201f},  {1.0f, -0.199f}, {1.0f, -0.201f}};
        for (const auto& d : short_steps)
            for (size_t count : {29, 32, 33, 36})
                lines.push_back(through("a short span", W / 2 + 0.3, H / 2 - 0.2, 16, d[0], d[1], 0, count));
        for (float dx : {0.8749f, 0.8751f, 1.1249f, 1.1251f})
            lines.push_back(through("|dx - 1| about 1/8", W / 2 + 0.3, H / 2 - 0.2, 80, dx, tiny, 0, 160));
        // the middle group (25 of 50) at index 100: its lane 0 at x = W / 2
        // + phase + 0.5, a phase just below and above 0.75 (the bound of
        // an x step of 0.75) and 0.25 (of 1.25)
        for (double phase : {0.74, 0.76}) {
            const double x = std::floor(W / 2) + phase + 0.5;
            lines.push_back(through("x step 0.75, phase about 0.75", x, H / 2 - 0.2, 100, 0.75f, tiny, 0, 200));
        }
        for (double phase : {0.24, 0.26}) {
            const double x = std::floor(W / 2) + phase + 0.5;
            lines.push_back(through("x step 1.25, phase about 0.25", x, H / 2 - 0.2, 100, 1.25f, tiny, 0, 200));
        }
        // 50 groups: a drift of 4 |dx - 0.75| a group, under and over 1/50
        for (float dx : {0.7549f, 0.7551f, 0.7451f, 0.7449f})
            lines.push_back(through("drift about a texel over the span", W / 2 + 0.3, H / 2, 100, dx, tiny, 0, 200));
        for (const SpanCase& s : lines) {
            SCOPED_TRACE(show(s));
            check_line(scene, s);
            if (HasFailure()) return;
        }
    });
}

}  // namespace
