// Single-pixel 2D reads (float, integer-data and integer-coordinate) and the
// 1D blocks, through the loaded tables of every tier: against the scalar
// reference bit for bit, tier against tier, with every image placed against
// inaccessible pages and the constant blocks poisoned.
#include "reference/sampling_ref.h"
#include "tovan_host.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using host::Layout;
using host::Tier;

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

const host::Library& lib() {
    static host::Library l;
    return l;
}

template <class Fn>
Fn slot(Tier t, int s) { return lib().entry<Fn>(Layout::Transposed, t, s); }

// a slot not built yet starts with the invalid instruction, as traps do
bool built(Tier t, int s) {
    const auto* p = reinterpret_cast<const unsigned char*>(lib().table(Layout::Transposed, t)[s]);
    return !(p[0] == 0x0F && p[1] == 0x0B);
}

ref::Pixel floats(__m128 v) {
    ref::Pixel p;
    std::memcpy(p.data(), &v, 16);
    return p;
}
ref::IntPixel ints(__m128i v) {
    ref::IntPixel p;
    std::memcpy(p.data(), &v, 16);
    return p;
}

// equal bits, or NaN on both sides
bool same(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::memcmp(&a, &b, 4) == 0;
}
bool same(const ref::Pixel& a, const ref::Pixel& b) {
    for (int c = 0; c < 4; ++c)
        if (!same(a[c], b[c])) return false;
    return true;
}
std::string show(const ref::Pixel& p) {
    std::ostringstream o;
    o.precision(9);
    o << "(" << p[0] << ", " << p[1] << ", " << p[2] << ", " << p[3] << ")";
    return o.str();
}
std::string show(const ref::IntPixel& p) {
    std::ostringstream o;
    o << "(" << p[0] << ", " << p[1] << ", " << p[2] << ", " << p[3] << ")";
    return o.str();
}

__m128 coord(float x, float y, float z = kNaN, float w = kNaN) { return _mm_setr_ps(x, y, z, w); }

// An image with random words, placed against inaccessible pages (before the
// first pixel or after the last), with padded rows, and constant blocks whose
// unused bytes are poisoned and whose IntegralLimit is drawn from its range.
struct Scene {
    std::unique_ptr<host::Image> image;
    std::unique_ptr<host::ConstantBlocks> blocks;
    ImageRecord record;
};

Scene make_scene(std::mt19937& rng, int w, int h, int d = 1) {
    Scene s;
    const int64_t pitch = int64_t(w) * 8 + 8 * int64_t(rng() % 4);
    const host::Guard guard = rng() % 2 ? host::Guard::Before : host::Guard::After;
    s.image = std::make_unique<host::Image>(w, h, d, pitch, 0, guard, uint16_t(0xDEAD));
    s.image->randomize(rng());
    const float limit = std::ldexp(1.0f + float(rng() % 1024) / 1024.0f, 23 + int(rng() % 8));
    s.blocks = std::make_unique<host::ConstantBlocks>(std::min(limit, 2147483648.0f), true);
    s.record = host::record_2d(*s.image, *s.blocks);
    return s;
}

// coordinates along one axis: the rules' edges and a few random values
std::vector<float> axis_coordinates(std::mt19937& rng, float S, bool normalized) {
    std::vector<float> c = ref::edge_coordinates(S, normalized);
    std::uniform_real_distribution<float> u(-2.0f, S + 2.0f);
    for (int i = 0; i < 6; ++i) c.push_back(normalized ? u(rng) / S : u(rng));
    return c;
}

const std::vector<Tier>& tiers() {
    static const std::vector<Tier> t = host::supported_tiers();
    return t;
}

// ---- float reads against the reference, tier against tier ------------------------

// Reads (x, y) through slot `s` of every tier: each tier gives the bits of
// the first, and, where the rules fix the result, the reference's.
void check_float_read(const Scene& sc, int s, unsigned v, float x, float y, const ref::Pixel* want,
                      const char* what) {
    const ref::Pixel first = floats(slot<tovan_read_ff_fn>(tiers()[0], s)(&sc.record, coord(x, y)));
    for (Tier t : tiers()) {
        const ref::Pixel got = floats(slot<tovan_read_ff_fn>(t, s)(&sc.record, coord(x, y)));
        if (want) {
            ASSERT_TRUE(same(got, *want)) << what << " value " << v << " " << host::tier_name(t) << " at (" << x
                                          << ", " << y << ") on " << sc.image->width() << "x"
                                          << sc.image->height() << ": " << show(got) << " want " << show(*want);
        }
        ASSERT_TRUE(same(got, first)) << what << " value " << v << " tiers differ at (" << x << ", " << y
                                      << "): " << show(got) << " vs " << show(first);
    }
}

TEST(Read2dFloat, MatchesReferenceOnEveryTier) {
    std::mt19937 rng(2024);
    for (int round = 0; round < 30; ++round) {
        const int w = 1 + int(rng() % 9), h = 1 + int(rng() % 9);
        const Scene sc = make_scene(rng, w, h);
        for (unsigned v : ref::kFloatValues) {
            const bool norm = ref::Rules::of(v).normalized;
            const std::vector<float> xs = axis_coordinates(rng, float(w), norm);
            std::vector<float> ys = axis_coordinates(rng, float(h), norm);
            std::shuffle(ys.begin(), ys.end(), rng);
            ys.resize(12);
            for (float x : xs)
                for (float y : ys) {
                    const bool defined = ref::defined_at(v, x, float(w)) && ref::defined_at(v, y, float(h));
                    const ref::Pixel want = defined ? ref::read_2d(sc.record, v, x, y) : ref::kZero;
                    check_float_read(sc, TOVAN_T_READ_2D_FF + int(v), v, x, y, defined ? &want : nullptr, "2D");
                    check_float_read(sc, TOVAN_T_READ_2D_FF + int(v), v, y, x, nullptr, "2D swapped");
                    if (HasFatalFailure()) return;
                }
        }
    }
}

// ---- integer data and integer coordinates -------------------------------------------

TEST(Read2dIntegerData, SelectsTheFloatTexelAndExtendsTheWords) {
    std::mt19937 rng(77);
    for (int round = 0; round < 20; ++round) {
        const int w = 1 + int(rng() % 9), h = 1 + int(rng() % 9);
        const Scene sc = make_scene(rng, w, h);
        for (unsigned v : ref::kNearestValues) {
            const bool norm = ref::Rules::of(v).normalized;
            const std::vector<float> xs = axis_coordinates(rng, float(w), norm);
            const std::vector<float> ys = axis_coordinates(rng, float(h), norm);
            for (size_t i = 0; i < xs.size(); ++i)
                for (size_t j = 0; j < ys.size(); j += 1 + rng() % 4) {
                    const float x = xs[i], y = ys[j];
                    const bool defined = ref::defined_at(v, x, float(w)) && ref::defined_at(v, y, float(h));
                    for (bool is_signed : {true, false}) {
                        const int s = (is_signed ? TOVAN_T_READ_2D_IF : TOVAN_T_READ_2D_UF) + int(v);
                        const ref::IntPixel want = defined ? ref::read_2d_int(sc.record, v, x, y, is_signed) : ref::IntPixel{};
                        const ref::IntPixel first = ints(slot<tovan_read_int_ff_fn>(tiers()[0], s)(&sc.record, coord(x, y)));
                        for (Tier t : tiers()) {
                            const ref::IntPixel got = ints(slot<tovan_read_int_ff_fn>(t, s)(&sc.record, coord(x, y)));
                            ASSERT_EQ(got, first) << "value " << v << " tiers differ at (" << x << ", " << y << ")";
                            if (defined) {
                                ASSERT_EQ(got, want) << (is_signed ? "if" : "uf") << " value " << v << " "
                                                     << host::tier_name(t) << " at (" << x << ", " << y
                                                     << "): " << show(got) << " want " << show(want);
                            }
                        }
                    }
                }
        }
    }
}

TEST(Read2dIntegerCoords, ClampTestOrPassTheIndices) {
    std::mt19937 rng(5);
    for (int round = 0; round < 20; ++round) {
        const int w = 1 + int(rng() % 9), h = 1 + int(rng() % 9);
        const Scene sc = make_scene(rng, w, h);
        auto values = [&](int m) {
            std::vector<int32_t> c = {INT32_MIN, INT32_MIN + 1, -5, -1, 0, 1, m - 1, m, m + 1, m + 5, INT32_MAX};
            for (int i = 0; i < 4; ++i) c.push_back(int32_t(rng() % 13) - 2);
            return c;
        };
        for (unsigned mode : {ref::kNone, ref::kBorder, ref::kEdge})
            for (int32_t x : values(w - 1))
                for (int32_t y : values(h - 1)) {
                    const __m128i c = _mm_setr_epi32(x, y, int32_t(rng()), int32_t(rng()));
                    const bool defined = mode != ref::kNone || (x >= 0 && x < w && y >= 0 && y < h);
                    auto texel = defined ? ref::int_coord_texel_2d(sc.record, mode, x, y) : std::nullopt;
                    const ref::Words words = texel ? ref::texel(sc.record, texel->x, texel->y) : ref::Words{};
                    const ref::Pixel want_f = texel ? ref::decode(words) : ref::kZero;
                    const ref::IntPixel want_i = texel ? ref::decode_signed(words) : ref::IntPixel{};
                    const ref::IntPixel want_u = texel ? ref::decode_unsigned(words) : ref::IntPixel{};
                    const Tier t0 = tiers()[0];
                    const ref::Pixel first_f = floats(slot<tovan_read_fi_fn>(t0, TOVAN_T_READ_2D_FI + int(mode))(&sc.record, c));
                    for (Tier t : tiers()) {
                        const ref::Pixel f = floats(slot<tovan_read_fi_fn>(t, TOVAN_T_READ_2D_FI + int(mode))(&sc.record, c));
                        const ref::IntPixel i = ints(slot<tovan_read_int_fi_fn>(t, TOVAN_T_READ_2D_II + int(mode))(&sc.record, c));
                        const ref::IntPixel u = ints(slot<tovan_read_int_fi_fn>(t, TOVAN_T_READ_2D_UI + int(mode))(&sc.record, c));
                        ASSERT_TRUE(same(f, first_f)) << "mode " << mode << " tiers differ at " << x << ", " << y;
                        if (!defined) continue;
                        ASSERT_TRUE(same(f, want_f)) << "fi mode " << mode << " " << host::tier_name(t) << " at " << x << ", " << y;
                        ASSERT_EQ(i, want_i) << "ii mode " << mode << " " << host::tier_name(t) << " at " << x << ", " << y;
                        ASSERT_EQ(u, want_u) << "ui mode " << mode << " " << host::tier_name(t) << " at " << x << ", " << y;
                    }
                }
    }
}

// ---- 1D images and 1D arrays ------------------------------------------------------------

// Every entry of both 1D blocks, under both host forms, gives the 1D result.
TEST(Read1d, EveryEntryOfBothBlocksGivesThe1dResult) {
    std::mt19937 rng(99);
    for (int round = 0; round < 16; ++round) {
        const bool array = round % 2;
        const int w = 1 + int(rng() % 9), layers = array ? 1 + int(rng() % 5) : 1;
        const Scene sc = make_scene(rng, w, layers);
        for (host::OneDForm form : {host::OneDForm::A, host::OneDForm::B}) {
            const ImageRecord r = array ? host::record_1d_array(*sc.image, *sc.blocks, form)
                                        : host::record_1d(*sc.image, *sc.blocks, form);
            const float lane1 = host::one_d_lane1(form);
            const int base = array ? TOVAN_T_READ_1D_ARR_FF : TOVAN_T_READ_1D_FF;
            for (unsigned v : ref::kFloatValues) {
                if (!built(tiers()[0], base + int(v))) continue;  // served by a family not built yet
                const bool norm = ref::Rules::of(v).normalized;
                for (float x : axis_coordinates(rng, float(w), norm)) {
                    const float z = array ? float(int(rng() % 9) - 2) + 0.5f * float(rng() % 2) : kNaN;
                    const int32_t layer = array ? ref::layer_index(z, float(layers)) : 0;
                    const bool defined = ref::defined_at(v, x, float(w));
                    const ref::Pixel want = defined ? ref::read_1d(r, v, x, layer) : ref::kZero;
                    const __m128 c = coord(x, lane1, z, kNaN);
                    const ref::Pixel first = floats(slot<tovan_read_ff_fn>(tiers()[0], base + int(v))(&r, c));
                    for (Tier t : tiers()) {
                        const ref::Pixel got = floats(slot<tovan_read_ff_fn>(t, base + int(v))(&r, c));
                        ASSERT_TRUE(same(got, first)) << "value " << v << " tiers differ at x " << x;
                        if (defined) {
                            ASSERT_TRUE(same(got, want))
                                << (array ? "1D array" : "1D image") << " form " << (form == host::OneDForm::A ? "A" : "B")
                                << " value " << v << " " << host::tier_name(t) << " at x " << x << " layer " << z
                                << ": " << show(got) << " want " << show(want);
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
