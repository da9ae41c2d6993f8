// Four-wide 2D float reads: every lane against the single-pixel read of the
// same mode and tier, the transposed layout against the plain one, tier
// against tier, and images placed against inaccessible pages.
#include "quad_support.h"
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

namespace {

using host::Layout;
using host::Tier;
using namespace quad_test;

// the sampler values these entries serve
constexpr unsigned kValues[] = {0, 1, 2, 8, 9, 10, 11, 12, 16, 18, 24, 26};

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

// Every lane of both layouts and every tier equals, bit for bit, the
// single-pixel read of the same mode and tier at that lane's coordinate.
// Beyond the caller's range of address mode none, and for non-finite
// coordinates with repeat and mirrored repeat, the values are the reads' own
// choice; the four-wide reads make the same choice as the single-pixel ones.
// All tiers give the same bits.
void check_group(unsigned v, const ImageRecord& r, const Vec4& x, const Vec4& y, const std::string& what) {
    Env& e = env();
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
        for (int s = 0; s < 4; ++s) want[s] = e.read1(t, v, r, x[s], y[s]);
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

}  // namespace
