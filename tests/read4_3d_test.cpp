// Four-wide 3D float reads: every lane against the single-pixel 3D read of
// the same mode and tier, both layouts, tier against tier, on volumes placed
// against inaccessible pages with poisoned row and slice padding; the
// worked values of the trilinear rules; clamp to border's own rule for
// non-finite coordinates.
#include "quad_support.h"
#include "reference/sampling_ref.h"
#include "tovan_host.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using host::Layout;
using host::Tier;
using namespace quad_test;

bool border_linear(unsigned v) { return v == 17 || v == 25; }

// Clamp to border with linear filtering: a lane whose scaled coordinate is
// NaN or infinite on some axis returns NaN in all four channels.
bool non_finite_lane(unsigned v, const ImageRecord& r, float x, float y, float z) {
    const float c[3] = {x, y, z};
    for (int a = 0; a < 3; ++a) {
        const float scaled = (v & 8u) ? c[a] * r.size[a] : c[a];
        if (!std::isfinite(scaled)) return true;
    }
    return false;
}

struct Env {
    host::Library lib;
    std::vector<Tier> tiers = host::supported_tiers();

    // the entry's result in plain order
    Quad read4(Layout layout, Tier tier, unsigned v, const ImageRecord& r, const Vec4& x, const Vec4& y,
               const Vec4& z) const {
        const int slot = (layout == Layout::Plain ? TOVAN_PLAIN_READ4_3D_FF : TOVAN_T_READ4_3D_FF) + int(v);
        auto fn = lib.entry<tovan_read4_3d_fn>(layout, tier, slot);
        return plain_order(fn(&r, _mm_loadu_ps(x.data()), _mm_loadu_ps(y.data()), _mm_loadu_ps(z.data())),
                           layout == Layout::Transposed);
    }
    // the single-pixel 3D read of the same mode and tier
    Vec4 read1(Tier tier, unsigned v, const ImageRecord& r, float x, float y, float z) const {
        auto fn = lib.entry<tovan_read_ff_fn>(Layout::Transposed, tier, TOVAN_T_READ_3D_FF + int(v));
        Vec4 out;
        _mm_storeu_ps(out.data(), fn(&r, _mm_setr_ps(x, y, z, kNaN)));
        return out;
    }
};

Env& env() {
    static Env e;
    return e;
}

Vec4 sample_of(const Quad& q, int s) { return {q[4 * s], q[4 * s + 1], q[4 * s + 2], q[4 * s + 3]}; }

// Every lane of both layouts and every tier equals, bit for bit, the
// single-pixel 3D read of the same mode and tier at that lane's coordinates,
// but for the non-finite lanes of linear clamp to border, which are NaN.
// Outside the caller's duties (address mode none, non-finite repeat and
// mirrored repeat) the values are the reads' own choice, and the four-wide
// read makes the single-pixel read's choice.  All tiers give the same bits.
// Returns false after the first failure.
bool check_group(unsigned v, const ImageRecord& r, const Vec4& x, const Vec4& y, const Vec4& z,
                 const std::string& what) {
    Env& e = env();
    auto where = [&](Tier t, Layout l, int s) {
        std::ostringstream o;
        o.precision(9);
        o << what << ": value " << v << ", " << host::tier_name(t) << (l == Layout::Plain ? " plain" : " transposed")
          << ", lane " << s << " at (" << x[s] << ", " << y[s] << ", " << z[s] << "), volume " << r.size[0] << "x"
          << r.size[1] << "x" << r.size[2] << ", pitches " << r.row_pitch << "/" << r.slice_pitch;
        return o.str();
    };
    const Quad lowest = e.read4(Layout::Plain, e.tiers[0], v, r, x, y, z);
    for (Tier t : e.tiers) {
        Vec4 want[4];
        bool nan_lane[4];
        for (int s = 0; s < 4; ++s) {
            nan_lane[s] = border_linear(v) && non_finite_lane(v, r, x[s], y[s], z[s]);
            want[s] = nan_lane[s] ? Vec4{kNaN, kNaN, kNaN, kNaN} : e.read1(t, v, r, x[s], y[s], z[s]);
        }
        for (Layout l : {Layout::Plain, Layout::Transposed}) {
            const Quad q = e.read4(l, t, v, r, x, y, z);
            for (int s = 0; s < 4; ++s) {
                const Vec4 got = sample_of(q, s);
                for (int c = 0; c < 4; ++c) {
                    if (!same(got[c], want[s][c])) {
                        ADD_FAILURE() << where(t, l, s) << ": got " << show(got) << ", want " << show(want[s]);
                        return false;
                    }
                    if (!same(got[c], lowest[4 * s + c])) {
                        ADD_FAILURE() << where(t, l, s) << ": got " << show(got) << ", but "
                                      << host::tier_name(e.tiers[0]) << " gives " << show(sample_of(lowest, s));
                        return false;
                    }
                }
            }
        }
    }
    return true;
}

// ---- random volumes ------------------------------------------------------------

// A volume of 1 to 7 texels per axis, rows and slices padded now and then,
// the padding holding one poison word, placed against an inaccessible page
// before its first or after its last byte.  The constant blocks hold NaN
// patterns in every entry but HighWordMask; block b is not given at all.
struct Volume {
    host::ConstantBlocks blocks{8388608.0f, /*poison=*/true};
    std::unique_ptr<host::Image> image;
    ImageRecord rec;

    Volume(std::mt19937& rng, host::Guard guard) {
        const int w = 1 + int(rng() % 7), h = 1 + int(rng() % 7), d = 1 + int(rng() % 7);
        const int64_t row = rng() % 2 ? 0 : int64_t(w) * 8 + 8 * int64_t(1 + rng() % 3);
        const int64_t slice = rng() % 2 ? 0 : (row ? row : int64_t(w) * 8) * h + 8 * int64_t(1 + rng() % 3);
        image = std::make_unique<host::Image>(w, h, d, row, slice, guard, uint16_t(rng()));
        image->randomize(rng());
        for (int off : {TOVAN_CA_HALF, TOVAN_CA_ONE, TOVAN_CA_LANE_INDICES, TOVAN_CA_FOUR})
            blocks.set_a(off, 0xFFFFFFFFu);
        rec = host::record_3d(*image, blocks);
        rec.constants_b = nullptr;
        // lane 3 of the extents takes no part
        rec.size[3] = rng() % 2 ? kNaN : -3.0f;
        rec.max_index[3] = int32_t(rng());
    }
};

float pick(std::mt19937& rng, std::initializer_list<float> list) { return list.begin()[rng() % list.size()]; }

// An unnormalized coordinate on an axis of extent S, most often at a place
// where the rules change: texel centres and edges, half a texel around the
// extent, values that round or overflow, infinities and NaN.
float texel_coord(std::mt19937& rng, float S) {
    const float k = float(int(rng() % (unsigned(S) + 3))) - 1.0f;  // -1 .. S + 1
    switch (rng() % 10) {
    case 0: return k + 0.5f;
    case 1: return k;
    case 2: return pick(rng, {0.0f, -0.0f, 0x1p-30f, -0x1p-30f, -0.5f, 0.5f, -1.0f, std::nextafter(-1.0f, 0.0f),
                              std::nextafter(0.5f, 0.0f), -1.5f});
    case 3: return pick(rng, {S, std::nextafter(S, 0.0f), S - 0.5f, S + 0.5f, std::nextafter(S - 0.5f, kInf),
                              std::nextafter(S - 0.5f, 0.0f)});
    case 4: return pick(rng, {3e9f, -3e9f, 1e30f, -1e30f, kInf, -kInf, kNaN, 16777216.0f, -8388609.0f, 2147483648.0f});
    case 5: return k + 0.25f * float(1 + rng() % 3);
    default: return -1.5f + (S + 3.0f) * float(rng() % 65536) / 65536.0f;
    }
}
float axis_coord(std::mt19937& rng, float S, bool normalized) {
    if (!normalized) return texel_coord(rng, S);
    switch (rng() % 4) {
    case 0: return pick(rng, {1.0f, std::nextafter(1.0f, 0.0f), -1e-10f, -0x1p-30f, 2.0f, 3.0f, -0.25f, -1.0f,
                              0x1.fffffep-5f, 4294967296.0f, 5e9f, -5e9f, 1e38f});
    case 1: return -3.0f + 6.0f * float(rng() % 65536) / 65536.0f;
    default: {
        const float c = texel_coord(rng, S);
        return std::isfinite(c) && std::fabs(c) < 1e6f ? c / S : c;
    }
    }
}

// Four independent lanes, or lanes on neighbouring texels of one row as
// vectorized kernels make them (some of them on the edge coordinates above).
void random_group(std::mt19937& rng, unsigned v, const ImageRecord& r, Vec4& x, Vec4& y, Vec4& z) {
    const bool norm = (v & 8u);
    for (int k = 0; k < 4; ++k) {
        x[k] = axis_coord(rng, r.size[0], norm);
        y[k] = axis_coord(rng, r.size[1], norm);
        z[k] = axis_coord(rng, r.size[2], norm);
    }
    if (rng() % 3 == 0) {
        const float step = (norm ? 1.0f / r.size[0] : 1.0f) * pick(rng, {1.0f, 0.5f, 2.0f});
        for (int k = 1; k < 4; ++k) {
            x[k] = x[0] + step * float(k);
            y[k] = y[0];
            z[k] = z[0];
        }
    }
}

TEST(Read4_3d, RandomVolumesMatchTheSinglePixelRead) {
    std::mt19937 rng(9);
    for (int s = 0; s < 48; ++s) {
        const Volume vol(rng, s % 2 ? host::Guard::After : host::Guard::Before);
        for (unsigned v : ref::kFloatValues)
            for (int i = 0; i < 60; ++i) {
                Vec4 x, y, z;
                random_group(rng, v, vol.rec, x, y, z);
                if (!check_group(v, vol.rec, x, y, z, "random group " + std::to_string(i))) return;
            }
    }
}

// The first and the last texels of a volume against each guard page, every
// corner of it, with the neighbouring coordinates just inside and outside.
TEST(Read4_3d, CornersOfTheVolumeAgainstTheGuards) {
    for (host::Guard guard : {host::Guard::Before, host::Guard::After})
        for (auto [w, h, d] : {std::array{1, 1, 1}, std::array{2, 3, 4}, std::array{5, 1, 2}}) {
            host::ConstantBlocks k;
            host::Image img(w, h, d, guard == host::Guard::After ? int64_t(w) * 8 + 24 : 0, 0, guard, 0x7FFF);
            img.randomize(uint32_t(w * 100 + h * 10 + d));
            const ImageRecord r = host::record_3d(img, k);
            const float S[3] = {float(w), float(h), float(d)};
            for (unsigned v : ref::kFloatValues) {
                auto at = [&](int a, float texels) { return (v & 8u) ? texels / S[a] : texels; };
                for (float e : {0.0f, 0.25f, 0.5f, 0.75f, -0.25f, -0.5f, -1.0f}) {
                    // near the first texel, and mirrored near the last
                    const Vec4 lo{at(0, e), at(0, 0.5f), at(0, -e), at(0, 0.5f - e)};
                    const Vec4 hi{at(0, S[0] - e), at(0, S[0] - 0.5f), at(0, S[0] + e), at(0, S[0] - 0.5f + e)};
                    auto axis = [&](int a, bool high) {
                        return high ? Vec4{at(a, S[a] - e), at(a, S[a] + e), at(a, S[a] - 0.5f), at(a, S[a] - e)}
                                    : Vec4{at(a, e), at(a, -e), at(a, 0.5f), at(a, e)};
                    };
                    for (int corner = 0; corner < 8; ++corner)
                        if (!check_group(v, r, corner & 1 ? hi : lo, axis(1, corner & 2), axis(2, corner & 4),
                                         "volume corner " + std::to_string(corner)))
                            return;
                }
            }
        }
}

// Trilinear groups whose lanes all blend two neighbouring columns read each
// row of a lane's corners at once; a group with one lane otherwise (a pair
// collapsed at the right edge or on a texel centre, an axis one texel wide,
// an outside tap, a pair wrapped across the seam) reads corner by corner.
// Both kinds at the last texels, the volume's last byte against an
// inaccessible page, rows and slices padded and not.
TEST(Read4_3d, NeighbourColumnsAndTheOtherGroups) {
    for (auto [w, h, d, row] : {std::array{5, 3, 2, 0}, std::array{2, 2, 3, 56}, std::array{1, 3, 2, 0}}) {
        host::ConstantBlocks k;
        host::Image img(w, h, d, row, 0, host::Guard::After, 0x7FFF);
        img.randomize(uint32_t(w * 7 + h));
        const ImageRecord r = host::record_3d(img, k);
        const float W = float(w), H = float(h), D = float(d);
        const float near_end = W - 0.75f, last = W - 0.25f;  // taps M - 1, M; both taps M
        const struct {
            const char* what;
            Vec4 x;
        } groups[] = {
            {"every lane a pair at the right edge", {near_end, near_end - 0.125f, 1.25f, near_end}},
            {"one lane collapsed at the right edge", {near_end, 1.25f, last, near_end}},
            {"one lane on a texel centre", {near_end, 0.5f, 1.75f, 1.0f}},
            {"lanes outside on the left and right", {-0.25f, near_end, W + 0.25f, 1.0f}},
        };
        for (unsigned v : ref::kFloatValues) {
            if (((v >> 4) & 3u) != 1u) continue;  // trilinear only
            auto at = [&](float texels, float S) { return (v & 8u) ? texels / S : texels; };
            for (const auto& g : groups) {
                const Vec4 x{at(g.x[0], W), at(g.x[1], W), at(g.x[2], W), at(g.x[3], W)};
                // last row and slice, then rows and slices of every lane apart
                const Vec4 y_last{at(H - 0.75f, H), at(H - 0.25f, H), at(H - 0.75f, H), at(H - 0.5f, H)};
                const Vec4 z_last{at(D - 0.75f, D), at(D - 0.75f, D), at(D - 0.25f, D), at(D - 0.6f, D)};
                const Vec4 y_apart{at(0.75f, H), at(H - 0.75f, H), at(1.25f, H), at(0.5f, H)};
                const Vec4 z_apart{at(D - 0.75f, D), at(0.75f, D), at(0.25f, D), at(1.3f, D)};
                const std::string what = std::string(g.what) + " of a " + std::to_string(w) + "-texel row";
                if (!check_group(v, r, x, y_last, z_last, what) || !check_group(v, r, x, y_apart, z_apart, what))
                    return;
            }
            // repeat: a lane's pair across the seam, the others neighbours
            if (v == 27 || v == 28) {
                const Vec4 x{at(0.25f, W), at(near_end, W), at(1.25f, W), at(W + 0.75f, W)};
                const Vec4 y{at(0.75f, H), at(H - 0.75f, H), at(0.9f, H), at(H - 0.75f, H)};
                if (!check_group(v, r, x, y, y, "a pair across the seam")) return;
            }
        }
    }
}

// Groups whose lanes are consecutive columns of one row and slice read one
// run of texels per row; the near misses do not.  A 5-texel row is exactly
// filled by a run of five, the last row and slice touch an inaccessible page
// (or the first ones, the page before), rows and slices padded and not; in
// repeat, the row and slice pairs of the run wrap across the seam.
TEST(Read4_3d, RowRunsAndTheirNearMisses) {
    struct Shape {
        int w, h, d;
        int64_t row, slice;
        host::Guard guard;
    };
    for (const Shape& sh : {Shape{5, 3, 2, 0, 0, host::Guard::After}, Shape{5, 2, 3, 48, 0, host::Guard::Before},
                            Shape{6, 3, 3, 0, 6 * 8 * 3 + 16, host::Guard::After}}) {
        host::ConstantBlocks k;
        host::Image img(sh.w, sh.h, sh.d, sh.row, sh.slice, sh.guard, 0x7FFF);
        img.randomize(uint32_t(sh.w * 31 + sh.h * 7 + sh.d));
        const ImageRecord r = host::record_3d(img, k);
        const float W = float(sh.w), H = float(sh.h), D = float(sh.d);
        const float y1 = H - 0.8f, z1 = D - 0.9f;  // the last two rows and slices
        const Vec4 y{y1, y1, y1, y1}, z{z1, z1, z1, z1};
        const Vec4 yc{H - 0.5f, H - 0.5f, H - 0.5f, H - 0.5f}, zc{D - 0.5f, D - 0.5f, D - 0.5f, D - 0.5f};
        const Vec4 seam{0.25f, 0.25f, 0.25f, 0.25f};
        auto cols = [](float x0, float step) { return Vec4{x0, x0 + step, x0 + 2 * step, x0 + 3 * step}; };
        const struct {
            const char* what;
            Vec4 x, y, z;
        } groups[] = {
            {"consecutive columns, every lane blending on every axis", cols(0.7f, 1), y, z},
            {"consecutive columns at the row's end", cols(W - 4.3f, 1), y, z},
            {"consecutive texel centres of the last row and slice", cols(W - 3.5f, 1), yc, zc},
            {"consecutive columns, rows and slices across the seam", cols(0.6f, 1), seam, seam},
            {"one lane on another row", cols(0.7f, 1), {y1, y1, y1 - 1.0f, y1}, z},
            {"one lane on another slice", cols(0.7f, 1), y, {z1, z1 - 1.0f, z1, z1}},
            {"one lane collapsed at the right edge", cols(W - 3.25f, 1), y, z},
            {"the first lane's first tap before the row", cols(0.25f, 1), y, z},
            {"one lane a column back", {0.7f, 1.7f, 2.7f, 2.9f}, y, z},
            {"columns two apart", cols(0.7f, 2), y, z},
            {"the last lane's second tap beyond the row", cols(W - 3.3f, 1), y, z},
            {"the last lane beyond the row", cols(W - 2.8f, 1), y, z},
        };
        for (unsigned v : ref::kFloatValues) {
            auto at = [&](const Vec4& c, float S) {
                return (v & 8u) ? Vec4{c[0] / S, c[1] / S, c[2] / S, c[3] / S} : c;
            };
            for (const auto& g : groups)
                if (!check_group(v, r, at(g.x, W), at(g.y, H), at(g.z, D),
                                 std::string(g.what) + " of a " + std::to_string(sh.w) + "-texel row"))
                    return;
        }
    }
}

// ---- the worked values of the trilinear rules -----------------------------------

Vec4 decoded(uint16_t r, uint16_t g, uint16_t b, uint16_t a) {
    auto d = [](uint16_t w) { return float(int32_t(w) - 16384) * 0x1p-14f; };
    return {d(r), d(g), d(b), d(a)};
}

struct Expect {
    unsigned v;
    float x, y, z;
    Vec4 want;  // NaN channels: any NaN
};

// Each case in each lane, the other lanes holding the next cases: a lane's
// value depends on its own coordinates alone.
void expect_cases(const ImageRecord& r, const std::vector<Expect>& cases) {
    Env& e = env();
    for (size_t i = 0; i < cases.size(); ++i) {
        Vec4 x, y, z;
        for (int k = 0; k < 4; ++k) {
            const Expect& c = cases[(i + size_t(k)) % cases.size()];
            x[k] = c.x, y[k] = c.y, z[k] = c.z;
        }
        for (Tier t : e.tiers)
            for (Layout l : {Layout::Plain, Layout::Transposed}) {
                const Quad q = e.read4(l, t, cases[i].v, r, x, y, z);
                for (int k = 0; k < 4; ++k) {
                    const Expect& c = cases[(i + size_t(k)) % cases.size()];
                    if (c.v != cases[i].v) continue;
                    const Vec4 got = sample_of(q, k);
                    bool ok = true;
                    for (int ch = 0; ch < 4; ++ch) ok &= same(got[ch], c.want[ch]);
                    EXPECT_TRUE(ok) << "value " << c.v << ", " << host::tier_name(t)
                                    << (l == Layout::Plain ? " plain" : " transposed") << ", lane " << k << " at ("
                                    << c.x << ", " << c.y << ", " << c.z << "): got " << show(got) << ", want "
                                    << show(c.want);
                }
            }
    }
}

const Vec4 kZero{0.0f, 0.0f, 0.0f, 0.0f};
const Vec4 kNaNs{kNaN, kNaN, kNaN, kNaN};

// A 2 x 1 x 1 volume: pixel 0 holds 25132, 16384, 32768, 65535, pixel 1
// holds 61638, 0, 16384, 49152.
TEST(Read4_3d, TrilinearWorkedValues) {
    host::ConstantBlocks k;
    host::Image img(2, 1, 1, 0, 0, host::Guard::After);
    img.set(0, 0, 0, 25132, 16384, 32768, 65535);
    img.set(1, 0, 0, 61638, 0, 16384, 49152);
    const ImageRecord r = host::record_3d(img, k);
    const Vec4 p0 = decoded(25132, 16384, 32768, 65535), p1 = decoded(61638, 0, 16384, 49152);
    const Vec4 half{1.64801025390625f, -0.5f, 0.5f, 2.499969482421875f};
    // -0.0 on every axis: u = -0.5, the one inside corner weighted 0.5 three times
    auto eighth = [](const Vec4& p) { return Vec4{p[0] * 0.125f, p[1] * 0.125f, p[2] * 0.125f, p[3] * 0.125f}; };
    const float R145 = std::bit_cast<float>(0x4029A4B4u);  // a blend as a * (1 - w) + b * w gives 0x4029A4B3
    std::vector<Expect> edge_and_none;
    for (unsigned v : {16u, 18u}) {
        edge_and_none.push_back({v, 0.5f, 0.5f, 0.5f, p0});
        edge_and_none.push_back({v, 1.5f, 0.5f, 0.5f, p1});
        edge_and_none.push_back({v, 1.0f, 0.5f, 0.5f, half});
    }
    expect_cases(r, edge_and_none);
    // the R channel of (1.45, 0.5, 0.5)
    for (Tier t : env().tiers)
        for (unsigned v : {16u, 18u}) {
            const Vec4 c{1.45f, 1.45f, 1.45f, 1.45f}, h{0.5f, 0.5f, 0.5f, 0.5f};
            const Quad q = env().read4(Layout::Transposed, t, v, r, c, h, h);
            for (int s = 0; s < 4; ++s) EXPECT_TRUE(same(q[4 * s], R145)) << host::tier_name(t) << " " << q[4 * s];
        }
    expect_cases(r, {
        {18, -3.0f, 0.5f, 0.5f, p0}, {18, kNaN, 0.5f, 0.5f, p1}, {18, 9.0f, -kInf, kInf, p1},
        {18, -kInf, kNaN, 0.5f, p0}, {26, 1.0f, 2.0f, kNaN, p1}, {26, 0.5f, 0.5f, 0.5f, half},
    });
    expect_cases(r, {
        {17, 0.5f, 0.5f, 0.5f, p0},
        {17, 1.5f, 0.5f, 0.5f, p1},
        {17, 1.0f, 0.5f, 0.5f, half},
        {17, 0.25f, 0.5f, 0.5f, {0.40045166015625f, 0.0f, 0.75f, 2.2499542236328125f}},
        {17, 2.0f, 0.5f, 0.5f, {1.38104248046875f, -0.5f, 0.0f, 1.0f}},
        {17, 0.5f, 1.0f, 0.5f, {0.2669677734375f, 0.0f, 0.5f, 1.499969482421875f}},
        {17, 1.5f, 0.5f, 0.0f, {1.38104248046875f, -0.5f, 0.0f, 1.0f}},
        {17, -0.5f, 0.5f, 0.5f, kZero},
        {17, -1.0f, 0.5f, 0.5f, kZero},
        {17, 2.5f, 0.5f, 0.5f, kZero},
        {17, 3.0e9f, 0.5f, 0.5f, kZero},
        {17, -0.0f, -0.0f, -0.0f, eighth(p0)},
        {17, kInf, 0.5f, 0.5f, kNaNs},
        {17, 0.5f, -kInf, 0.5f, kNaNs},
        {17, 0.5f, 0.5f, kNaN, kNaNs},
        {25, 1.0f, 1.0f, 1.0f, {0.3452606201171875f, -0.125f, 0.0f, 0.25f}},
        {25, 0.5f, 0.5f, 0.5f, half},
        {25, 1e38f, 0.5f, 0.5f, kZero},
    });
}

// Repeat and mirrored repeat on a 4 x 1 x 1 volume (columns C0..C3), and
// linear clamp to border's overflow to infinity on an axis of extent 4.
TEST(Read4_3d, WrapWorkedValues) {
    host::ConstantBlocks k;
    host::Image img(4, 1, 1, 0, 0, host::Guard::Before);
    img.randomize(77);
    const ImageRecord r = host::record_3d(img, k);
    Vec4 C[4];
    for (int i = 0; i < 4; ++i) {
        const uint16_t* p = img.pixel(i);
        C[i] = decoded(p[0], p[1], p[2], p[3]);
    }
    auto lerp = [](const Vec4& a, const Vec4& b, float w) {
        Vec4 o;
        for (int c = 0; c < 4; ++c) o[c] = a[c] + w * (b[c] - a[c]);
        return o;
    };
    const Vec4 seam = lerp(C[3], C[0], 0.5f);
    expect_cases(r, {
        {27, 0.0f, 0.5f, 0.5f, seam},        {27, 1.0f, 0.5f, 0.5f, seam},
        {27, -3.0f, 0.5f, 0.5f, seam},       {27, 1e30f, 0.5f, 0.5f, seam},
        {27, -0x1p-30f, 0.5f, 0.5f, seam},   {27, 0.125f, 0.5f, 0.5f, C[0]},
        {27, 5.125f, 0.5f, 0.5f, C[0]},      {27, -0.25f, 0.5f, 0.5f, lerp(C[2], C[3], 0.5f)},
        {27, 2147483648.0f, 0.5f, 0.5f, seam}, {27, -3e9f, 0.5f, 0.5f, seam},
    });
    expect_cases(r, {
        {28, 1.0f, 0.5f, 0.5f, C[3]},        {28, 3.0f, 0.5f, 0.5f, C[3]},
        {28, -1.0f, 0.5f, 0.5f, C[3]},       {28, 0.0f, 0.5f, 0.5f, C[0]},
        {28, 2.0f, 0.5f, 0.5f, C[0]},        {28, 1e30f, 0.5f, 0.5f, C[0]},
        {28, -0.125f, 0.5f, 0.5f, C[0]},     {28, 0.125f, 0.5f, 0.5f, C[0]},
        {28, 1.125f, 0.5f, 0.5f, C[3]},      {28, 2.5f, 0.5f, 0.5f, lerp(C[1], C[2], 0.5f)},
        {28, 4294967296.0f, 0.5f, 0.5f, C[0]}, {28, 5e9f, 0.5f, 0.5f, C[0]},
    });
    expect_cases(r, {{25, 1e38f, 0.5f, 0.5f, kNaNs}, {25, 0.125f, 0.5f, 0.5f, C[0]}});
    // 8 texels wide: c' = 0.5 - 2^-25 gives the whole weight to the wrapped second tap
    host::Image wide(8, 1, 1, 0, 0, host::Guard::After);
    wide.randomize(78);
    const uint16_t* p0 = wide.pixel(0);
    expect_cases(host::record_3d(wide, k), {{27, std::bit_cast<float>(0x3D7FFFFFu), 0.5f, 0.5f,
                                             decoded(p0[0], p0[1], p0[2], p0[3])}});
}

// ---- reads that must load nothing ---------------------------------------------------

// With the record's pixels on an inaccessible page, lanes that are outside
// (clamp to border) or non-finite (linear clamp to border) load no texel.
TEST(Read4_3d, OutsideAndNonFiniteBorderLanesLoadNothing) {
    host::ConstantBlocks k;
    host::Image img(3, 2, 4, 0, 0, host::Guard::Before);
    ImageRecord r = host::record_3d(img, k);
    r.data = img.data() - sysconf(_SC_PAGESIZE);
    const Vec4 nan4 = kNaNs;
    const struct {
        unsigned v;
        Vec4 x, y, z;
        bool nan;
    } cases[] = {
        {1, {-0.5f, 3.0f, kNaN, 0.5f}, {0.5f, 0.5f, 0.5f, 2.0f}, {0.5f, 0.5f, 0.5f, 0.5f}, false},
        {9, {0.5f, 0.5f, 1.0f, -1e-30f}, {1.0f, 0.5f, 0.5f, 0.5f}, {0.5f, kInf, 0.5f, 0.5f}, false},
        {17, {-3.0f, 0.5f, 3.5f, 3e9f}, {0.5f, -1.0f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}, false},
        {17, {kInf, 0.5f, 0.5f, -kInf}, {0.5f, kNaN, -kInf, 0.5f}, {0.5f, 0.5f, kNaN, 0.5f}, true},
        {25, {2.0f, 0.5f, 0.5f, 1e38f}, {0.5f, -0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 1.5f, 0.5f}, false},
        {25, {kNaN, 0.5f, 0.5f, 0.5f}, {0.5f, kInf, 0.5f, 0.5f}, {0.5f, 0.5f, 1e38f, -kInf}, true},
    };
    for (const auto& c : cases)
        for (Tier t : env().tiers)
            for (Layout l : {Layout::Plain, Layout::Transposed}) {
                const Quad q = env().read4(l, t, c.v, r, c.x, c.y, c.z);
                for (int s = 0; s < 4; ++s) {
                    const Vec4 got = sample_of(q, s), want = c.nan ? nan4 : kZero;
                    bool ok = true;
                    for (int ch = 0; ch < 4; ++ch) ok &= same(got[ch], want[ch]);
                    EXPECT_TRUE(ok) << "value " << c.v << " " << host::tier_name(t) << " lane " << s << ": "
                                    << show(got);
                }
            }
}

// Out-of-contract coordinates in every lane of every mode, on volumes whose
// first or last byte touches an inaccessible page: nothing outside is read.
TEST(Read4_3d, NoCoordinateReadsOutsideTheVolume) {
    const std::vector<float> specials = {kNaN, kInf, -kInf, 3e9f, -3e9f, 1e30f, -1e30f, -5.0f, -1.0f, -0.75f, 1e9f,
                                         0.25f};
    for (host::Guard guard : {host::Guard::Before, host::Guard::After})
        for (auto [w, h, d] : {std::array{1, 1, 1}, std::array{3, 2, 2}}) {
            host::ConstantBlocks k;
            host::Image img(w, h, d, 0, 0, guard);
            img.randomize(uint32_t(w + h + d));
            const ImageRecord r = host::record_3d(img, k);
            for (unsigned v : ref::kFloatValues)
                for (float a : specials)
                    for (float b : specials)
                        if (!check_group(v, r, {a, b, 0.5f, a}, {b, 0.5f, a, b}, {0.5f, a, b, b}, "specials")) return;
        }
}

}  // namespace
