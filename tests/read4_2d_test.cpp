// Four-wide 2D float reads: every lane against the single-pixel read of the
// same mode and tier, the transposed layout against the plain one, tier
// against tier, and images placed against inaccessible pages.
#include "quad_support.h"
#include "reference/sampling_ref.h"
#include "tovan_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

using host::Layout;
using host::Tier;
using namespace quad_test;

// the sampler values these entries serve
constexpr unsigned kValues[] = {0, 1, 2, 8, 9, 10, 11, 12, 16, 17, 18, 24, 25, 26, 27, 28};

struct Env {
    host::Library lib;
    host::ConstantBlocks k{8388608.0f, /*poison=*/true};
    std::vector<Tier> tiers = host::supported_tiers();

    // the entry's result in plain order
    Quad read4(Layout layout, Tier tier, unsigned v, const ImageRecord& r, const Vec4& x, const Vec4& y) const {
        const int slot = (layout == Layout::Plain ? TOVAN_PLAIN_READ4_2D_FF : TOVAN_T_READ4_2D_FF) + int(v);
        auto fn = lib.entry<tovan_read4_fn>(layout, tier, slot);
        return plain_order(fn(&r, _mm_loadu_ps(x.data()), _mm_loadu_ps(y.data())), layout == Layout::Transposed);
    }
    // the single-pixel read of the same mode and tier at (x, y)
    Vec4 read1(Tier tier, unsigned v, const ImageRecord& r, float x, float y) const {
        auto fn = lib.entry<tovan_read_ff_fn>(Layout::Transposed, tier, TOVAN_T_READ_2D_FF + int(v));
        Vec4 out;
        _mm_storeu_ps(out.data(), fn(&r, _mm_setr_ps(x, y, 0.0f, 0.0f)));
        return out;
    }
};

Env& env() {
    static Env e;
    return e;
}

// Linear clamp to border: whether lane k's scaled coordinate is NaN or
// infinite on either axis (a normalized one can overflow).
bool border_rule_lane(unsigned v, const ImageRecord& r, float x, float y) {
    const float sx = v == 25 ? r.size[0] * x : x, sy = v == 25 ? r.size[1] * y : y;
    return !std::isfinite(sx) || !std::isfinite(sy);
}

// Every lane of both layouts and every tier equals, bit for bit, the
// single-pixel read of the same mode and tier at that lane's coordinate.
// Beyond the caller's range of address mode none, and for non-finite
// coordinates with repeat and mirrored repeat, the values are the reads' own
// choice; the four-wide reads make the same choice as the single-pixel ones.
// Lanes of linear clamp to border whose scaled coordinate is not finite
// follow the four-wide rule of the reference instead.  All tiers give the
// same bits.
void check_group(unsigned v, const ImageRecord& r, const Vec4& x, const Vec4& y, const std::string& what) {
    Env& e = env();
    const bool border = v == 17 || v == 25;
    const std::array<ref::Pixel, 4> rule = border ? ref::read4_2d_border(r, v, x.data(), y.data())
                                                  : std::array<ref::Pixel, 4>{};
    const Quad lowest = e.read4(Layout::Plain, e.tiers[0], v, r, x, y);
    for (Tier t : e.tiers) {
        const Quad q = e.read4(Layout::Plain, t, v, r, x, y);
        for (int i = 0; i < 16; ++i)
            if (!same(q[i], lowest[i])) {
                ADD_FAILURE() << what << ": value " << v << ", tier " << host::tier_name(t) << " differs from "
                              << host::tier_name(e.tiers[0]) << " in element " << i;
                return;
            }

        Vec4 want[4];
        for (int s = 0; s < 4; ++s)
            want[s] = border && border_rule_lane(v, r, x[s], y[s]) ? rule[s] : e.read1(t, v, r, x[s], y[s]);
        for (Layout l : {Layout::Plain, Layout::Transposed}) {
            const Quad q = e.read4(l, t, v, r, x, y);
            for (int s = 0; s < 4; ++s) {
                const Vec4 got{q[4 * s], q[4 * s + 1], q[4 * s + 2], q[4 * s + 3]};
                for (int c = 0; c < 4; ++c) {
                    if (same(got[c], want[s][c])) continue;
                    ADD_FAILURE() << what << ": value " << v << ", tier " << host::tier_name(t)
                                  << (l == Layout::Plain ? ", plain" : ", transposed") << ", lane " << s
                                  << " at (" << x[s] << ", " << y[s] << "): got " << show(got) << ", want "
                                  << show(want[s]);
                    return;
                }
            }
        }
    }
}

// A group of four samples in texel units, turned into the coordinates of a
// sampler value (normalized: divided by the extent, exact for powers of two).
struct Group {
    const char* what;
    Vec4 x, y;
};

void check_texel_group(unsigned v, const ImageRecord& r, const Group& g) {
    Vec4 x = g.x, y = g.y;
    if ((v & 8u))
        for (int k = 0; k < 4; ++k) x[k] /= r.size[0], y[k] /= r.size[1];
    check_group(v, r, x, y, g.what);
}

ImageRecord record(const host::Image& img) { return host::record_2d(img, env().k); }

// Groups that steer each path, on a W x H image (W >= 16, H >= 4).
std::vector<Group> path_groups(float W, float H) {
    return {
        // nearest: the indices decide, not the coordinates
        {"one run of columns 1..4", {1.2f, 2.5f, 3.9f, 4.0f}, {2.2f, 2.7f, 2.0f, 2.99f}},
        {"run of the last four columns", {W - 3.5f, W - 2.5f, W - 1.5f, W - 0.5f}, {H - 0.5f, H - 0.5f, H - 0.5f, H - 0.5f}},
        {"run of the first four columns", {0.0f, 1.0f, 2.0f, 3.0f}, {0.0f, 0.0f, 0.0f, 0.0f}},
        {"one coordinate four times", {5.3f, 5.3f, 5.3f, 5.3f}, {1.6f, 1.6f, 1.6f, 1.6f}},
        {"consecutive but descending", {8.5f, 7.5f, 6.5f, 5.5f}, {2.5f, 2.5f, 2.5f, 2.5f}},
        {"columns with a gap", {2.5f, 3.5f, 4.5f, 6.5f}, {1.5f, 1.5f, 1.5f, 1.5f}},
        {"columns two apart", {2.5f, 4.5f, 6.5f, 8.5f}, {1.5f, 1.5f, 1.5f, 1.5f}},
        {"consecutive columns, one row apart", {2.5f, 3.5f, 4.5f, 5.5f}, {1.5f, 1.5f, 2.5f, 1.5f}},
        {"four rows", {3.3f, 3.3f, 3.3f, 3.3f}, {0.5f, 1.5f, 2.5f, 3.5f}},
        // lanes outside the image on one side (clamp to border, edge)
        {"lane 2 before the row, the rest one run", {1.5f, 2.5f, -0.5f, 4.5f}, {1.5f, 1.5f, 1.5f, 1.5f}},
        {"lane 0 past the row", {W, 1.5f, 2.5f, 3.5f}, {1.5f, 1.5f, 1.5f, 1.5f}},
        {"all lanes outside", {-3.0f, W + 1.0f, 2.5f, 4.5f}, {1.5f, 1.5f, -0.25f, H}},
        {"NaN lane", {1.5f, kNaN, 3.5f, 4.5f}, {1.5f, 1.5f, 1.5f, kNaN}},
        {"both sides of the left edge", {-1.0f, -0.0f, 0.3f, 0.7f}, {1.5f, 1.5f, 1.5f, 1.5f}},
        {"both sides of the right edge", {W - 2.25f, W - 1.25f, W - 0.25f, W + 3.0f}, {2.0f, 2.0f, 2.0f, 2.0f}},
        {"both sides of the bottom edge", {3.5f, 4.5f, 5.5f, 6.5f}, {H - 0.75f, H - 0.25f, H, H + 0.5f}},
        // linear
        {"texel centres of one row", {4.5f, 5.5f, 6.5f, 7.5f}, {2.5f, 2.5f, 2.5f, 2.5f}},
        {"five texels of two rows", {4.75f, 5.75f, 6.75f, 7.75f}, {2.75f, 2.75f, 2.75f, 2.75f}},
        {"five texels, four weights", {4.6f, 5.9f, 6.55f, 7.51f}, {2.3f, 2.3f, 2.3f, 2.3f}},
        {"five texels of one row", {4.6f, 5.9f, 6.55f, 7.51f}, {1.5f, 1.5f, 1.5f, 1.5f}},
        {"stride two, two rows", {3.0f, 5.0f, 7.0f, 9.0f}, {1.75f, 1.75f, 1.75f, 1.75f}},
        {"stride two, one row", {3.0f, 5.0f, 7.0f, 9.0f}, {1.5f, 1.5f, 1.5f, 1.5f}},
        {"stride two, four weights", {3.1f, 4.6f, 6.9f, 9.25f}, {1.6f, 1.6f, 1.6f, 1.6f}},
        {"one lane on a centre among blending ones", {4.75f, 5.75f, 6.75f, 7.5f}, {2.2f, 2.2f, 2.2f, 2.2f}},
        {"stride two with a centre lane", {3.0f, 5.0f, 7.0f, 8.5f}, {2.2f, 2.2f, 2.2f, 2.2f}},
        {"equal coordinates with fractions", {4.3f, 4.3f, 4.3f, 4.3f}, {2.8f, 2.8f, 2.8f, 2.8f}},
        {"descending neighbours", {7.75f, 6.75f, 5.75f, 4.75f}, {2.75f, 2.75f, 2.75f, 2.75f}},
        {"rows on centres, lanes apart", {1.3f, 3.7f, 6.1f, 8.9f}, {0.5f, 1.5f, 2.5f, 3.5f}},
        {"one lane on a row centre", {4.75f, 5.75f, 6.75f, 7.75f}, {2.75f, 2.75f, 2.5f, 2.75f}},
        {"last 32 bytes of the last row", {W - 3.5f, W - 2.5f, W - 1.5f, W - 0.5f}, {H - 0.5f, H - 0.5f, H - 0.5f, H - 0.5f}},
        {"last 40 bytes of the last two rows", {W - 4.25f, W - 3.25f, W - 2.25f, W - 1.25f}, {H - 1.0f, H - 1.0f, H - 1.0f, H - 1.0f}},
        {"last 64 bytes of the last two rows", {W - 7.0f, W - 5.0f, W - 3.0f, W - 1.0f}, {H - 0.8f, H - 0.8f, H - 0.8f, H - 0.8f}},
        {"first 40 bytes of the first two rows", {0.75f, 1.75f, 2.75f, 3.75f}, {0.9f, 0.9f, 0.9f, 0.9f}},
        {"first 64 bytes of the first two rows", {1.0f, 3.0f, 5.0f, 7.0f}, {0.6f, 0.6f, 0.6f, 0.6f}},
        // clamp to edge: collapsed by the edge, weights nonzero
        {"edge-collapsed columns that stay consecutive", {0.2f, 1.5f, 2.5f, 3.5f}, {1.3f, 1.3f, 1.3f, 1.3f}},
        {"all lanes left of the image", {-5.0f, -1.0f, 0.0f, 0.4f}, {2.3f, 2.3f, 2.3f, 2.3f}},
        {"all lanes right of and below the image", {W + 1.0f, W, W - 0.2f, 1e30f}, {H, H + 7.0f, kInf, kNaN}},
        {"stride two up to the last column", {W - 7.0f, W - 5.0f, W - 3.0f, W - 1.0f}, {0.25f, 0.25f, 0.25f, 0.25f}},
        {"NaN rows, centre columns", {0.5f, 1.5f, 2.5f, 3.5f}, {kNaN, kNaN, kNaN, kNaN}},
        // every lane blending, one lane short of the two-row run
        {"a run whose last second tap is past the edge", {W - 3.25f, W - 2.25f, W - 1.25f, W - 0.25f}, {2.3f, 2.3f, 2.3f, 2.3f}},
        {"a run on the last row", {4.6f, 5.6f, 6.6f, 7.6f}, {H - 0.25f, H - 0.25f, H - 0.25f, H - 0.25f}},
        {"a run below the image", {4.6f, 5.6f, 6.6f, 7.6f}, {H + 2.0f, H + 2.0f, H + 2.0f, H + 2.0f}},
        {"a run on NaN rows", {4.6f, 5.6f, 6.6f, 7.6f}, {kNaN, kNaN, kNaN, kNaN}},
        {"a run on infinite rows", {4.6f, 5.6f, 6.6f, 7.6f}, {kInf, kInf, kInf, kInf}},
        {"a run past the right edge", {W + 1.6f, W + 2.6f, W + 3.6f, W + 4.6f}, {2.3f, 2.3f, 2.3f, 2.3f}},
        {"a run after a NaN lane", {kNaN, 5.6f, 6.6f, 7.6f}, {2.3f, 2.3f, 2.3f, 2.3f}},
        {"a run from before the first texel centre", {0.2f, 1.6f, 2.6f, 3.6f}, {1.3f, 1.3f, 1.3f, 1.3f}},
        {"a run on rows before the first texel centre", {1.6f, 2.6f, 3.6f, 4.6f}, {0.3f, 0.3f, 0.3f, 0.3f}},
        {"infinities", {-kInf, kInf, 3.5f, 4.5f}, {2.5f, 2.5f, -kInf, kInf}},
        // rows within half a texel of the bottom or top edge: repeat wraps
        // them to the pair (H - 1, 0), whose bottom run lies on row 0
        {"a run on rows wrapped from the last", {4.6f, 5.6f, 6.6f, 7.6f}, {H - 0.3f, H - 0.3f, H - 0.3f, H - 0.3f}},
        {"a run on rows wrapped from the first", {4.6f, 5.6f, 6.6f, 7.6f}, {0.2f, 0.2f, 0.2f, 0.2f}},
        {"centres on rows wrapped from the last", {4.5f, 5.5f, 6.5f, 7.5f}, {H - 0.1f, H - 0.1f, H - 0.1f, H - 0.1f}},
        {"stride two on rows wrapped from the last", {3.0f, 5.0f, 7.0f, 9.0f}, {H - 0.4f, H - 0.4f, H - 0.4f, H - 0.4f}},
        {"rows wrapped from both edges", {4.6f, 5.6f, 6.6f, 7.6f}, {H - 0.3f, 0.1f, H, 0.0f}},
        // the pairs (H - 1, 0) and (H / 2 - 1, H / 2) have equal tap sums
        {"wrapped rows beside rows of the same tap sum", {4.6f, 5.6f, 6.6f, 7.6f}, {H - 0.2f, H - 0.2f, H / 2, H / 2}},
        {"columns wrapped at both edges", {W - 0.25f, 0.25f, W - 0.4f, 0.0f}, {2.3f, 2.3f, 2.3f, 2.3f}},
        // one period on (mirrored repeat: the mirrored copy)
        {"a run backwards a period on", {2 * W - 4.75f, 2 * W - 5.75f, 2 * W - 6.75f, 2 * W - 7.75f}, {2 * H - 2.25f, 2 * H - 2.25f, 2 * H - 2.25f, 2 * H - 2.25f}},
        {"a run a period on", {2 * W - 7.75f, 2 * W - 6.75f, 2 * W - 5.75f, 2 * W - 4.75f}, {H + 1.75f, H + 1.75f, H + 1.75f, H + 1.75f}},
    };
}

TEST(Read4_2d, EveryPathMatchesTheSinglePixelRule) {
    for (auto [w, h] : {std::pair{16, 8}, std::pair{32, 4}}) {
        host::Image img(w, h);
        img.randomize(uint32_t(w * 131 + h));
        const ImageRecord r = record(img);
        for (unsigned v : kValues)
            for (const Group& g : path_groups(float(w), float(h))) check_texel_group(v, r, g);
    }
}

// Coordinates at the places where the rules change: zeros, texel edges and
// centres, the extent and half a texel around it, huge values, infinities, NaN.
std::vector<float> edge_values(float S) {
    std::vector<float> c = {0.0f, -0.0f, 0.25f, 0.5f, 1.0f, S - 1.0f, S - 0.5f, S, S + 0.5f, -0.25f, -0.5f, -0.75f,
                            -1.0f, -1.5f, 3e9f, -3e9f, 1e30f, -1e30f, kInf, -kInf, kNaN,
                            std::nextafter(S, 0.0f), std::nextafter(0.0f, -1.0f)};
    return c;
}

// Random groups: independent lanes, and lanes that follow one row with
// random weights (so the row paths see random data), over images of odd and
// power-of-two extents and one of a single texel.
TEST(Read4_2d, RandomSweepsMatchTheSinglePixelRule) {
    std::mt19937 rng(7);
    for (auto [w, h] : {std::pair{7, 5}, std::pair{16, 8}, std::pair{1, 1}, std::pair{9, 1}}) {
        host::Image img(w, h, 1, int64_t(w) * 8 + 24);  // padded rows
        img.randomize(rng());
        const ImageRecord r = record(img);
        const std::vector<float> ex = edge_values(float(w)), ey = edge_values(float(h));
        std::uniform_real_distribution<float> over_x(-2.0f, float(w) + 2.0f), over_y(-2.0f, float(h) + 2.0f);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (unsigned v : kValues) {
            const bool norm = (v & 8u);
            auto coord = [&](const std::vector<float>& e, std::uniform_real_distribution<float>& d, float S) {
                float c = rng() % 3 ? e[rng() % e.size()] : d(rng);
                return norm ? c / S : c;
            };
            for (int i = 0; i < 400; ++i) {
                Vec4 x, y;
                const int pattern = i % 4;
                if (pattern == 0) {
                    for (int k = 0; k < 4; ++k) x[k] = coord(ex, over_x, float(w)), y[k] = coord(ey, over_y, float(h));
                } else {
                    // one row pair, columns one or two apart from a random start
                    const float step = pattern == 3 ? 2.0f : 1.0f;
                    const float x0 = std::floor(over_x(rng)), y0 = coord(ey, over_y, float(h));
                    const bool centres = rng() % 4 == 0;
                    for (int k = 0; k < 4; ++k) {
                        const float f = pattern == 2 || centres ? 0.5f : unit(rng);
                        x[k] = x0 + step * float(k) + f;
                        if (norm) x[k] /= float(w);
                        y[k] = y0;
                    }
                }
                check_group(v, r, x, y, "random group " + std::to_string(i));
                if (HasFailure()) return;
            }
        }
    }
}

// Runs far along very wide and very tall images, where the column and row
// of a run are large: the texels next to each tested run are set, the rest
// of the image is zero.
TEST(Read4_2d, RunsFarIntoLargeImagesMatchTheSinglePixelRule) {
    std::mt19937 rng(3);
    auto fill_around = [&](host::Image& img, int x0, int y0) {
        for (int y = std::max(y0 - 1, 0); y <= std::min(y0 + 2, img.height() - 1); ++y)
            for (int x = std::max(x0 - 2, 0); x <= std::min(x0 + 6, img.width() - 1); ++x)
                img.set(x, y, 0, uint16_t(rng()), uint16_t(rng()), uint16_t(rng()), uint16_t(rng()));
    };
    {
        const int W = 1 << 23;  // the widest extent; two rows
        host::Image img(W, 2, 1, 0, 0, host::Guard::After);
        std::vector<int> starts = {W - 6, W - 5, W - 4};
        for (int e = 19; e <= 22; ++e) starts.insert(starts.end(), {(1 << e) - 3, (1 << e) - 1, (1 << e) + 1});
        for (int c : starts) fill_around(img, c, 0);
        const ImageRecord r = record(img);
        for (unsigned v : kValues)
            for (int c : starts) {
                const float x0 = float(c) + 0.5f;
                check_texel_group(v, r, {"wide", {x0 + 0.25f, x0 + 1.375f, x0 + 2.125f, x0 + 3.5f}, {0.9f, 0.9f, 0.9f, 0.9f}});
            }
    }
    {
        const int H = 1 << 22;  // tall, with rows overlapping but for one texel
        host::Image img(8, H, 1, 8, 0, host::Guard::After);
        img.randomize(5);
        const std::vector<int> rows = {H - 3, H - 2, H - 1, (1 << 21) - 1, (1 << 21) + 1};
        const ImageRecord r = record(img);
        for (unsigned v : kValues)
            for (int row : rows) {
                const float y0 = float(row) + 0.75f;
                check_texel_group(v, r, {"tall", {1.6f, 2.6f, 3.6f, 4.6f}, {y0, y0, y0, y0}});
            }
    }
}

// Images against inaccessible pages, before the first pixel or after the
// last, with tight and padded rows: the runs of the row paths end at the
// last tap, and no input of any mode reads outside the image.
TEST(Read4_2d, ReadsNothingOutsideTheImage) {
    const std::vector<float> specials = {kNaN, kInf, -kInf, 3e9f, -3e9f, 1e30f, -1e30f, -5.0f, -1.0f, -0.75f, 1e9f};
    for (host::Guard guard : {host::Guard::Before, host::Guard::After}) {
        for (auto [w, h] : {std::pair{16, 4}, std::pair{8, 2}, std::pair{1, 1}, std::pair{4, 1}}) {
            for (int64_t pad : {0, 40}) {
                host::Image img(w, h, 1, pad ? int64_t(w) * 8 + pad : 0, 0, guard);
                img.randomize(uint32_t(w + h + pad));
                const ImageRecord r = record(img);
                const float W = float(w), H = float(h);
                for (unsigned v : kValues) {
                    if (w >= 16 && h >= 4)
                        for (const Group& g : path_groups(W, H)) check_texel_group(v, r, g);
                    // the first and last runs of every length the row paths use
                    const std::vector<Group> ends = {
                        {"first 32 bytes", {0.5f, 1.5f, 2.5f, 3.5f}, {0.5f, 0.5f, 0.5f, 0.5f}},
                        {"last 32 bytes", {W - 3.5f, W - 2.5f, W - 1.5f, W - 0.5f}, {H - 0.5f, H - 0.5f, H - 0.5f, H - 0.5f}},
                        {"last 40 bytes", {W - 4.25f, W - 3.25f, W - 2.25f, W - 1.25f}, {H - 0.5f, H - 0.5f, H - 0.5f, H - 0.5f}},
                        {"last 64 bytes", {W - 7.0f, W - 5.0f, W - 3.0f, W - 1.0f}, {H - 0.5f, H - 0.5f, H - 0.5f, H - 0.5f}},
                        {"last nearest run", {W - 4.0f, W - 3.0f, W - 2.0f, W - 1.0f}, {H - 0.01f, H - 0.01f, H - 0.01f, H - 0.01f}},
                        // lanes just outside the first and the last pixel
                        {"outside lanes at the guards", {-0.5f, 0.5f, W, 0.5f}, {0.5f, -0.5f, H - 0.5f, H}},
                        {"one inside lane among them", {-0.5f, W - 0.5f, W, 0.5f}, {0.5f, H - 0.5f, H - 0.5f, H}},
                        // repeat: the last row blends with row 0, never with a row below the image
                        {"runs of the last row wrapped", {0.75f, 1.75f, 2.75f, 3.75f}, {H - 0.25f, H - 0.25f, H - 0.25f, H - 0.25f}},
                        {"last run of the last row wrapped", {W - 4.25f, W - 3.25f, W - 2.25f, W - 1.25f}, {H - 0.25f, H - 0.25f, H - 0.25f, H - 0.25f}},
                        {"stride two on the last row wrapped", {W - 7.0f, W - 5.0f, W - 3.0f, W - 1.0f}, {H - 0.2f, H - 0.2f, H - 0.2f, H - 0.2f}},
                    };
                    for (const Group& g : ends) check_texel_group(v, r, g);
                    // out-of-contract and non-finite coordinates in every lane
                    for (float a : specials)
                        for (float b : specials) {
                            check_group(v, r, {a, b, 0.5f, a}, {b, 0.5f, a, a}, "specials");
                            check_group(v, r, {a, a + 1.0f, a + 2.0f, a + 3.0f}, {b, b, b, b}, "special run");
                        }
                }
            }
        }
    }
}


// ---- linear clamp to border -------------------------------------------------

// What a lane of a linear clamp-to-border call returns.
enum class Lane { Single, NaN, Zero };

// Lanes with a NaN or infinite scaled coordinate follow the four-wide rule,
// the same on every tier: every tap is outside and the weight on that axis
// is NaN, so the lane is NaN where the call blends along that axis (always
// for NaN, whose pair is not collapsed; for an infinity, whose pair is
// collapsed, when some other lane is not) and +0.0 where it does not.  The
// other lanes equal the single-pixel read.
TEST(Read4_2d, NonFiniteCoordinatesOfClampToBorderFollowTheFourWideRule) {
    struct Case {
        const char* what;
        unsigned v;
        Vec4 x, y;
        Lane lane0;
    };
    const Case cases[] = {
        {"+inf among column centres", 17, {kInf, 1.5f, 2.5f, 3.5f}, {1.5f, 1.5f, 1.5f, 1.5f}, Lane::Zero},
        {"+inf beside a lane that blends along x", 17, {kInf, 1.7f, 2.5f, 3.5f}, {1.5f, 1.5f, 1.5f, 1.5f}, Lane::NaN},
        {"-inf among column centres, rows blending", 17, {-kInf, 1.5f, 2.5f, 3.5f}, {1.5f, 1.2f, 1.7f, 2.5f}, Lane::Zero},
        {"-inf rows among row centres, columns blending", 17, {1.2f, 1.7f, 2.5f, 3.5f}, {-kInf, 1.5f, 1.5f, 2.5f}, Lane::Zero},
        {"+inf rows beside a lane that blends along y", 17, {1.5f, 1.5f, 2.5f, 3.5f}, {kInf, 1.5f, 1.5f, 2.25f}, Lane::NaN},
        {"NaN among column centres", 17, {kNaN, 1.5f, 2.5f, 3.5f}, {1.5f, 1.5f, 1.5f, 1.5f}, Lane::NaN},
        {"NaN rows among row centres", 17, {1.5f, 1.5f, 2.5f, 3.5f}, {kNaN, 1.5f, 1.5f, 1.5f}, Lane::NaN},
        // the single-pixel read gives 0.0 here: both rows lie outside
        {"NaN column on rows above the image", 17, {kNaN, 1.5f, 2.5f, 3.5f}, {-5.0f, 1.5f, 1.5f, 1.5f}, Lane::NaN},
        {"normalized 1e38 overflows to +inf", 25, {1e38f, 1.5f / 8, 2.5f / 8, 3.5f / 8}, {0.375f, 0.375f, 0.375f, 0.375f}, Lane::Zero},
        {"normalized 1e38 beside a lane that blends", 25, {1e38f, 1.7f / 8, 2.5f / 8, 3.5f / 8}, {0.375f, 0.375f, 0.375f, 0.375f}, Lane::NaN},
        {"normalized -1e38 rows", 25, {0.1875f, 0.3125f, 0.4375f, 0.5625f}, {-1e38f, 0.375f, 0.375f, 0.5f}, Lane::NaN},
        {"huge but finite: every tap outside", 17, {3e9f, 1.7f, 2.5f, 3.5f}, {-3e9f, 1.2f, 1.5f, 1.5f}, Lane::Single},
    };
    Env& e = env();
    host::Image img(8, 4);
    img.randomize(17);
    const ImageRecord r = record(img);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (Tier t : e.tiers)
            for (Layout l : {Layout::Plain, Layout::Transposed}) {
                const Quad q = e.read4(l, t, c.v, r, c.x, c.y);
                for (int s = 0; s < 4; ++s) {
                    const Lane want = s == 0 ? c.lane0 : Lane::Single;
                    const Vec4 single = e.read1(t, c.v, r, c.x[s], c.y[s]);
                    for (int ch = 0; ch < 4; ++ch) {
                        const float got = q[4 * s + ch];
                        if (want == Lane::NaN) EXPECT_TRUE(std::isnan(got)) << "lane " << s << " " << host::tier_name(t);
                        else if (want == Lane::Zero) EXPECT_TRUE(same(got, 0.0f)) << "lane " << s << " " << got;
                        else EXPECT_TRUE(same(got, single[ch])) << "lane " << s << " " << got << " " << single[ch];
                    }
                }
            }
        if (c.lane0 == Lane::NaN && c.y[0] == -5.0f) {
            const Vec4 single = e.read1(e.tiers[0], c.v, r, c.x[0], c.y[0]);
            EXPECT_TRUE(same(single[0], 0.0f)) << "the single-pixel read of the same sample";
        }
    }
}

// With every tap of every lane inside the image, clamp to border reads as
// address mode none: the same paths and the same bits.
TEST(Read4_2d, ClampToBorderWithEveryTapInsideEqualsAddressModeNone) {
    Env& e = env();
    std::mt19937 rng(23);
    host::Image img(16, 8);
    img.randomize(29);
    const ImageRecord r = record(img);
    std::uniform_real_distribution<float> fx(0.5f, 15.5f), fy(0.5f, 7.5f), unit(0.0f, 1.0f);
    for (int i = 0; i < 300; ++i) {
        Vec4 x, y;
        const int pattern = i % 4;
        const float y0 = i % 8 == 1 ? 2.5f : fy(rng);
        for (int k = 0; k < 4; ++k) {
            if (pattern == 0) {
                x[k] = fx(rng), y[k] = fy(rng);
            } else {
                // a run (pattern 1), centres (2) or stride two (3), within
                // half a texel of each edge
                const float step = pattern == 3 ? 2.0f : 1.0f;
                const float x0 = 0.5f + std::floor(unit(rng) * (15.0f - 3.0f * step));
                x[k] = x0 + step * float(k) + (pattern == 2 ? 0.0f : unit(rng));
                y[k] = y0;
            }
        }
        for (auto [border, none] : {std::pair{17u, 16u}, std::pair{25u, 24u}}) {
            Vec4 cx = x, cy = y;
            if (border == 25)
                for (int k = 0; k < 4; ++k) cx[k] /= 16.0f, cy[k] /= 8.0f;
            for (Tier t : e.tiers)
                for (Layout l : {Layout::Plain, Layout::Transposed}) {
                    const Quad a = e.read4(l, t, border, r, cx, cy), b = e.read4(l, t, none, r, cx, cy);
                    ASSERT_EQ(std::memcmp(a.data(), b.data(), sizeof a), 0)
                        << "value " << border << " group " << i << " tier " << host::tier_name(t);
                }
        }
    }
}

// A call whose every tap lies outside loads nothing: the pixel memory is
// made inaccessible.
TEST(Read4_2d, ClampToBorderWithEveryTapOutsideLoadsNothing) {
    Env& e = env();
    host::Image img(16, 8, 1, 0, 0, host::Guard::After);
    const ImageRecord r = record(img);
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t first = reinterpret_cast<uintptr_t>(img.data()) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(img.data()) + img.span_bytes() + page - 1) & ~(page - 1);
    ASSERT_EQ(mprotect(reinterpret_cast<void*>(first), end - first, PROT_NONE), 0);
    const float W = 16.0f, H = 8.0f;
    const std::vector<Group> groups = {
        {"beyond the far edges", {W + 0.6f, W + 1.6f, W + 2.6f, W + 3.6f}, {H + 0.5f, H + 0.7f, H + 1.5f, H + 9.0f}},
        {"before the near edges, not collapsed", {-1.4f, -2.4f, -3.4f, -4.4f}, {2.5f, 2.5f, 2.5f, 2.5f}},
        {"texel centres outside", {-0.5f, W + 0.5f, 3.5f, 4.5f}, {2.5f, 2.5f, -0.5f, H + 0.5f}},
        {"rows outside, columns inside", {1.3f, 2.6f, 3.1f, 7.9f}, {-0.6f, -3.2f, H + 0.55f, H + 5.0f}},
        {"huge and non-finite", {3e9f, -3e9f, kNaN, kInf}, {1.5f, -kInf, 2.5f, 1e30f}},
        {"NaN everywhere", {kNaN, kNaN, kNaN, kNaN}, {kNaN, kNaN, kNaN, kNaN}},
    };
    for (const Group& g : groups)
        for (unsigned v : {17u, 25u}) {
            Vec4 x = g.x, y = g.y;
            if (v == 25)
                for (int k = 0; k < 4; ++k) x[k] /= W, y[k] /= H;
            const std::array<ref::Pixel, 4> want = ref::read4_2d_border(r, v, x.data(), y.data());
            for (Tier t : e.tiers)
                for (Layout l : {Layout::Plain, Layout::Transposed}) {
                    const Quad q = e.read4(l, t, v, r, x, y);
                    for (int i = 0; i < 16; ++i)
                        EXPECT_TRUE(same(q[i], want[i / 4][i % 4])) << g.what << " value " << v << " element " << i;
                }
        }
    ASSERT_EQ(mprotect(reinterpret_cast<void*>(first), end - first, PROT_READ | PROT_WRITE), 0);
}

// ---- repeat and mirrored repeat far from the image --------------------------

// Every float is wrapped or folded exactly on every tier: the SSE3 tier
// agrees with the others at magnitudes of 2^31, 2^32 and beyond, at the
// infinities and at NaN, and every lane equals the single-pixel read.
TEST(Read4_2d, RepeatAndMirroredRepeatAgreeOnEveryTierForAnyMagnitude) {
    const float far[] = {3e9f, -3e9f, 2147483648.0f, -2147483648.0f, 2147483520.0f, -2147483904.0f,
                         4294967296.0f, -4294967296.0f, 4294967040.0f, -4294967808.0f, 1e30f, -1e30f,
                         kInf, -kInf, kNaN};
    host::Image img(8, 4);
    img.randomize(31);
    const ImageRecord r = record(img);
    for (unsigned v : {27u, 28u})
        for (float c : far) {
            const float d = c + 3.0f;  // the same float for most of them
            check_group(v, r, {c, 0.3f, d, 0.61f}, {0.2f, c, 0.45f, d}, "far in lanes");
            check_group(v, r, {c, c, c, c}, {0.3f, 0.3f, 0.3f, 0.3f}, "far in every x lane");
            check_group(v, r, {0.1875f, 0.3125f, 0.4375f, 0.5625f}, {c, c, c, c}, "far in every y lane");
        }
}

// ---- eight-wide reads ---------------------------------------------------------

// The OctSample bytes, placed where the test wants them: the entry's result
// pointer is the object that a prvalue initializes in place.
struct Oct {
    float f[32];
};
using Read8Sse = Oct (*)(const ImageRecord*, Float8, Float8);
using Read8Avx = Oct (*)(const ImageRecord*, __m256, __m256);

__attribute__((target("avx"))) void call_read8_avx(tovan_entry fn, void* at, const ImageRecord* r, const float* x,
                                                   const float* y) {
    ::new (at) Oct(reinterpret_cast<Read8Avx>(fn)(r, _mm256_loadu_ps(x), _mm256_loadu_ps(y)));
}
void call_read8_sse(tovan_entry fn, void* at, const ImageRecord* r, const float* x, const float* y) {
    Float8 fx, fy;
    std::memcpy(fx.lane, x, sizeof fx.lane);
    std::memcpy(fy.lane, y, sizeof fy.lane);
    ::new (at) Oct(reinterpret_cast<Read8Sse>(fn)(r, fx, fy));
}
#if defined(__x86_64__)
// the same calls seen as taking the result pointer first and returning it
using Read8SseRet = void* (*)(void*, const ImageRecord*, Float8, Float8);
using Read8AvxRet = void* (*)(void*, const ImageRecord*, __m256, __m256);
__attribute__((target("avx"))) void* call_read8_avx_ret(tovan_entry fn, void* at, const ImageRecord* r,
                                                        const float* x, const float* y) {
    return reinterpret_cast<Read8AvxRet>(fn)(at, r, _mm256_loadu_ps(x), _mm256_loadu_ps(y));
}
void* call_read8_sse_ret(tovan_entry fn, void* at, const ImageRecord* r, const float* x, const float* y) {
    Float8 fx, fy;
    std::memcpy(fx.lane, x, sizeof fx.lane);
    std::memcpy(fy.lane, y, sizeof fy.lane);
    return reinterpret_cast<Read8SseRet>(fn)(at, r, fx, fy);
}
#endif

// Each half of an eight-wide read is the four-wide read of the same mode,
// layout and tier at its four samples, with its own path: the groups pair
// every path with another.  The 128-byte result lies at the least alignment
// its tier allows (32 bytes on AVX10, 16 on the others), between canaries.
TEST(Read4_2d, EightWideReadsAreTwoFourWideReads) {
    Env& e = env();
    host::Image img(16, 8);
    img.randomize(37);
    const ImageRecord r = record(img);
    const std::vector<Group> groups = path_groups(16.0f, 8.0f);
    constexpr unsigned char kCanary = 0x5A;
    alignas(64) unsigned char area[64 + 128 + 64];
    for (unsigned v : kValues)
        for (Tier t : e.tiers)
            for (Layout l : {Layout::Plain, Layout::Transposed}) {
                const bool avx = t == Tier::AVX10;
                const int base = l == Layout::Plain ? TOVAN_PLAIN_READ8_2D_FF : TOVAN_T_READ8_2D_FF;
                const tovan_entry fn = e.lib.table(l, t)[base + int(v)];
                const int at = avx ? 32 : 48;  // 16-byte aligned, not 32, on the SSE tiers
                for (size_t g = 0; g < groups.size(); ++g) {
                    const Group& a = groups[g];
                    const Group& b = groups[(g * 7 + 3) % groups.size()];
                    float x[8], y[8];
                    for (int k = 0; k < 4; ++k) {
                        x[k] = a.x[k], y[k] = a.y[k], x[k + 4] = b.x[k], y[k + 4] = b.y[k];
                        if (v & 8u)
                            for (int h : {k, k + 4}) x[h] /= 16.0f, y[h] /= 8.0f;
                    }
                    std::memset(area, kCanary, sizeof area);
                    (avx ? call_read8_avx : call_read8_sse)(fn, area + at, &r, x, y);
                    float got[32];
                    std::memcpy(got, area + at, sizeof got);
                    // the four-wide halves, in plain order
                    const Quad q0 = e.read4(l, t, v, r, {x[0], x[1], x[2], x[3]}, {y[0], y[1], y[2], y[3]});
                    const Quad q1 = e.read4(l, t, v, r, {x[4], x[5], x[6], x[7]}, {y[4], y[5], y[6], y[7]});
                    for (int s = 0; s < 8; ++s)
                        for (int c = 0; c < 4; ++c) {
                            const float want = (s < 4 ? q0 : q1)[4 * (s % 4) + c];
                            const float have = l == Layout::Plain ? got[4 * s + c] : got[8 * c + s];
                            ASSERT_TRUE(same(have, want)) << a.what << " / " << b.what << ": value " << v << ", "
                                                          << host::tier_name(t) << ", sample " << s << " channel " << c;
                        }
                    for (int i = 0; i < int(sizeof area); ++i)
                        if (i < at || i >= at + 128) {
                            ASSERT_EQ(area[i], kCanary) << "byte " << i - at << " of the result";
                        }
#if defined(__x86_64__)
                    ASSERT_EQ((avx ? call_read8_avx_ret : call_read8_sse_ret)(fn, area + at, &r, x, y), area + at);
#endif
                }
            }
}
}  // namespace
