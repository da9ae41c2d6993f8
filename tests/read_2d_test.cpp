// Single-pixel 2D reads (float, integer-data and integer-coordinate) and the
// 1D blocks, through the loaded tables of every tier: against the scalar
// reference bit for bit, tier against tier, with every image placed against
// inaccessible pages and the constant blocks poisoned.
#include "elf_image.h"
#include "reference/sampling_ref.h"
#include "tovan_host.h"

#include <dlfcn.h>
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
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using host::Layout;
using host::Tier;

// An infinity serves as a coordinate under test. It cannot be converted to a texel index, so a
// read has to settle it by its address mode's rule.
constexpr float kInf = std::numeric_limits<float>::infinity();
// Besides being a coordinate under test, this fills the lanes a read should ignore. A read that
// let such a lane into its arithmetic would normally return NaN and miss the expected value.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The static inside the function loads the library at the first call and keeps it for the whole
// run. The entry pointers handed out by slot() therefore stay usable across tests.
const host::Library& lib() {
    static host::Library l;
    return l;
}

// Fn has to match the block that s falls in: tovan_read_ff_fn for the FF slots, tovan_read_fi_fn
// for FI, and the two int forms for IF/UF and II/UI. s is the block's base plus the mode value.
template <class Fn>
Fn slot(Tier t, int s) { return lib().entry<Fn>(Layout::Transposed, t, s); }

// a slot not built yet starts with the invalid instruction, as traps do
bool built(Tier t, int s) {
    // The first two code bytes of the entry are read as data and not executed, so probing a trap
    // does not raise it. 0F 0B is the x86 encoding of ud2.
    const auto* p = reinterpret_cast<const unsigned char*>(lib().table(Layout::Transposed, t)[s]);
    return !(p[0] == 0x0F && p[1] == 0x0B);
}

// Overloading on the register type lets check_read and read_all work out the pixel type from what
// the entry returns. The copy keeps lane 0 at index 0.
ref::Pixel lanes(__m128 v) {
    ref::Pixel p;
    std::memcpy(p.data(), &v, 16);
    return p;
}
ref::IntPixel lanes(__m128i v) {
    ref::IntPixel p;
    std::memcpy(p.data(), &v, 16);
    return p;
}

// equal bits, or NaN on both sides
bool same(float a, float b) {
    // Sign and payload of a NaN don't count, but the sign of zero does: same(0.0f, -0.0f) is false
    // because their bits differ, although == would call them equal.
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::memcmp(&a, &b, 4) == 0;
}
// Goes channel by channel, since comparing all 16 bytes would tell apart two NaNs with different
// payloads.
bool same(const ref::Pixel& a, const ref::Pixel& b) {
    for (int c = 0; c < 4; ++c)
        if (!same(a[c], b[c])) return false;
    return true;
}
bool same(const ref::IntPixel& a, const ref::IntPixel& b) { return a == b; }
std::string show(const ref::Pixel& p) {
    std::ostringstream o;
    // Nine significant digits are enough to tell any two different floats apart, so a one-bit
    // mismatch shows up in the failure message.
    o.precision(9);
    o << "(" << p[0] << ", " << p[1] << ", " << p[2] << ", " << p[3] << ")";
    return o.str();
}
std::string show(const ref::IntPixel& p) {
    std::ostringstream o;
    o << "(" << p[0] << ", " << p[1] << ", " << p[2] << ", " << p[3] << ")";
    return o.str();
}

// Lanes 2 and 3 default to NaN, which makes each 2D read also check that it takes nothing from
// them. The 1D array test passes its layer in z.
__m128 coord(float x, float y, float z = kNaN, float w = kNaN) { return _mm_setr_ps(x, y, z, w); }

// An image with random words, placed against inaccessible pages (before the
// first pixel or after the last), with padded rows, and constant blocks whose
// unused bytes are poisoned and whose IntegralLimit is drawn from its range.
struct Scene {
    // The record points into the image and the constant blocks, so both have to outlive it.
    // Holding them by pointer keeps their addresses fixed when a Scene is returned or moved.
    std::unique_ptr<host::Image> image;
    std::unique_ptr<host::ConstantBlocks> blocks;
    ImageRecord record;
};

Scene make_scene(std::mt19937& rng, int w, int h, int d = 1) {
    Scene s;
    // Adds zero to three spare texels of 8 bytes to each row. For w = 5 the pitch is 40, 48, 56 or
    // 64 bytes, so a read that works out rows from the width instead of the pitch fails.
    const int64_t pitch = int64_t(w) * 8 + 8 * int64_t(rng() % 4);
    const host::Guard guard = rng() % 2 ? host::Guard::Before : host::Guard::After;
    s.image = std::make_unique<host::Image>(w, h, d, pitch, 0, guard, uint16_t(0xDEAD));
    s.image->randomize(rng());
    const unsigned pick = rng() % 4;
    // A quarter of the draws take each end of the range, 2^23 and 2^31. The rest scale a fraction
    // in [1, 2) by 2^23 to 2^30: 512 and a shift of 1 give 1.5 * 2^24 = 25165824. The largest such
    // value is 2^31 - 2^20, so the range is not exceeded.
    const float limit = pick == 0 ? 8388608.0f : pick == 1 ? 2147483648.0f
                                  : std::ldexp(1.0f + float(rng() % 1024) / 1024.0f, 23 + int(rng() % 8));
    s.blocks = std::make_unique<host::ConstantBlocks>(limit, true);
    // the single-pixel reads read no other constant: every other entry is NaN
    for (int a : {TOVAN_CA_HALF, TOVAN_CA_ONE, TOVAN_CA_LANE_INDICES, TOVAN_CA_HIGH_WORD_MASK, TOVAN_CA_FOUR})
        s.blocks->set_a(a, 0x7FC00001u);
    // The same NaN pattern goes into block b. Used in arithmetic it would give NaN, and used as a
    // mask it would garble the bits, so a read that depends on one of these entries differs from
    // the reference.
    for (int b : {TOVAN_CB_MINUS_ONE, TOVAN_CB_LOW_WORD_MASK, TOVAN_CB_HALF_RANGE_BIAS, TOVAN_CB_WORD_SIGN_FLIP,
                  TOVAN_CB_ABS_MASK})
        s.blocks->set_b(b, 0x7FC00001u);
    s.record = host::record_2d(*s.image, *s.blocks);
    return s;
}

// coordinates along one axis: the rules' edges and a few random values
std::vector<float> axis_coordinates(std::mt19937& rng, float S, bool normalized) {
    std::vector<float> c = ref::edge_coordinates(S, normalized);
    // The range is in texels and reaches two beyond each edge. Normalized values are divided by S
    // afterwards so that both kinds of coordinate cover the same places: for S = 4, -2 to 6
    // becomes -0.5 to 1.5.
    std::uniform_real_distribution<float> u(-2.0f, S + 2.0f);
    for (int i = 0; i < 6; ++i) c.push_back(normalized ? u(rng) / S : u(rng));
    return c;
}

// Entry 0 is the base that check_read compares the other tiers with, and some fixed cases run it
// alone, so the list must not be empty.
const std::vector<Tier>& tiers() {
    static const std::vector<Tier> t = host::supported_tiers();
    return t;
}

// ---- against the reference, tier against tier ----------------------------------------

// Reads c through slot s of every tier.  Each tier must give the bits of the
// first and, where the rules fix the result (want given), the reference's;
// on the first difference the input, described by where(), is reported and
// false returned.  `first` receives the first tier's result.
template <class Fn, class C, class R, class Where>
bool check_read(const ImageRecord& r, int s, C c, const R* want, Where where, R* first = nullptr) {
    // The base is read once here and tier 0 is read again in the loop, so it too goes through the
    // comparison with the reference. R follows from want or first, hence the typed null pointers
    // at the calls that have no reference value.
    const R base = lanes(slot<Fn>(tiers()[0], s)(&r, c));
    // Stored before any comparison, so the caller has a result even when the tiers disagree.
    if (first) *first = base;
    for (Tier t : tiers()) {
        const R got = lanes(slot<Fn>(t, s)(&r, c));
        // Tier agreement is required even where want is null: the rules leave that value open, but
        // the tiers still have to make the same choice. where is called on failure alone, which
        // spares building a string for each read.
        if (!same(got, base)) {
            ADD_FAILURE() << where() << ": tiers differ, " << host::tier_name(t) << " " << show(got) << " vs "
                          << show(base);
            return false;
        }
        if (want && !same(got, *want)) {
            ADD_FAILURE() << where() << ": " << host::tier_name(t) << " " << show(got) << " want " << show(*want);
            return false;
        }
    }
    return true;
}

TEST(Read2dFloat, MatchesReferenceOnEveryTier) {
    // A fixed seed repeats the same images and coordinates on each run, so a reported failure can
    // be reproduced.
    std::mt19937 rng(2024);
    for (int round = 0; round < 30; ++round) {
        const int w = 1 + int(rng() % 9), h = 1 + int(rng() % 9);
        const Scene sc = make_scene(rng, w, h);
        for (unsigned v : ref::kFloatValues) {
            const bool norm = ref::Rules::of(v).normalized;
            const std::vector<float> xs = axis_coordinates(rng, float(w), norm);
            std::vector<float> ys = axis_coordinates(rng, float(h), norm);
            // Shuffling before the cut to 12 keeps the number of x, y pairs down while different
            // edge values of y get their turn in different modes and rounds. Cutting without the
            // shuffle would drop the random values at the end of the list each time.
            std::shuffle(ys.begin(), ys.end(), rng);
            ys.resize(12);
            for (float x : xs)
                for (float y : ys) {
                    // One axis outside the rules is enough to leave the whole pixel open. The
                    // reference is then not consulted, and the zero in want is a filler that is
                    // not compared, since a null pointer is passed.
                    const bool defined = ref::defined_at(v, x, float(w)) && ref::defined_at(v, y, float(h));
                    const ref::Pixel want = defined ? ref::read_2d(sc.record, v, x, y) : ref::kZero;
                    auto where = [&] {
                        std::ostringstream o;
                        o << "value " << v << " at (" << x << ", " << y << ") on " << w << "x" << h;
                        return o.str();
                    };
                    const int s = TOVAN_T_READ_2D_FF + int(v);
                    ASSERT_TRUE(check_read<tovan_read_ff_fn>(sc.record, s, coord(x, y), defined ? &want : nullptr, where));
                    // the other axis' edge values, for the tiers alone
                    ASSERT_TRUE(check_read<tovan_read_ff_fn>(sc.record, s, coord(y, x), (ref::Pixel*)nullptr, where));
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
        // Integer data goes through the nearest modes alone. Both integer blocks are indexed by
        // the same mode values as the float block.
        for (unsigned v : ref::kNearestValues) {
            const bool norm = ref::Rules::of(v).normalized;
            const std::vector<float> xs = axis_coordinates(rng, float(w), norm);
            const std::vector<float> ys = axis_coordinates(rng, float(h), norm);
            // Each x meets a random thinning of ys, since j advances by 1 to 4 per step. That
            // keeps the run short without fixing which pairs are tried.
            for (size_t i = 0; i < xs.size(); ++i)
                for (size_t j = 0; j < ys.size(); j += 1 + rng() % 4) {
                    const float x = xs[i], y = ys[j];
                    const bool defined = ref::defined_at(v, x, float(w)) && ref::defined_at(v, y, float(h));
                    for (bool is_signed : {true, false}) {
                        const int s = (is_signed ? TOVAN_T_READ_2D_IF : TOVAN_T_READ_2D_UF) + int(v);
                        // Signed and unsigned reads pick the same texel and differ in how its
                        // 16-bit words are widened. The empty pixel is a filler that is not
                        // compared when the result is undefined.
                        const ref::IntPixel want = defined ? ref::read_2d_int(sc.record, v, x, y, is_signed) : ref::IntPixel{};
                        auto where = [&] {
                            std::ostringstream o;
                            o << (is_signed ? "if" : "uf") << " value " << v << " at (" << x << ", " << y << ")";
                            return o.str();
                        };
                        ASSERT_TRUE(check_read<tovan_read_int_ff_fn>(sc.record, s, coord(x, y), defined ? &want : nullptr, where));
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
        // m is the last valid index, not the extent. For a width of 5, m is 4, so 3, 4, 5 and 9
        // are tried along with the ends of the int range. The four random values run from -2 to
        // 10.
        auto values = [&](int m) {
            std::vector<int32_t> c = {INT32_MIN, INT32_MIN + 1, -5, -1, 0, 1, m - 1, m, m + 1, m + 5, INT32_MAX};
            for (int i = 0; i < 4; ++i) c.push_back(int32_t(rng() % 13) - 2);
            return c;
        };
        for (unsigned mode : {ref::kNone, ref::kBorder, ref::kEdge})
            for (int32_t x : values(w - 1))
                for (int32_t y : values(h - 1)) {
                    // Lanes 2 and 3 hold random integers, which a 2D read has to ignore.
                    const __m128i c = _mm_setr_epi32(x, y, int32_t(rng()), int32_t(rng()));
                    // Border and edge give a result for any integer, while mode none does so
                    // inside the image alone. Outside it the tiers are still compared with each
                    // other.
                    const bool defined = mode != ref::kNone || (x >= 0 && x < w && y >= 0 && y < h);
                    // An empty texel has two causes: the result is undefined, and then no want is
                    // passed, or clamp to border fell outside, and then the wanted value is zero.
                    auto texel = defined ? ref::int_coord_texel_2d(sc.record, mode, x, y) : std::nullopt;
                    const ref::Words words = texel ? ref::texel(sc.record, texel->x, texel->y) : ref::Words{};
                    // The border colour cannot come from decoding the empty words, because a word
                    // of 0 decodes to -1.0 and not to 0.0. The zero pixel is therefore chosen
                    // explicitly.
                    const ref::Pixel want_f = texel ? ref::decode(words) : ref::kZero;
                    const ref::IntPixel want_i = texel ? ref::decode_signed(words) : ref::IntPixel{};
                    const ref::IntPixel want_u = texel ? ref::decode_unsigned(words) : ref::IntPixel{};
                    auto where = [&] {
                        std::ostringstream o;
                        o << "mode " << mode << " at " << x << ", " << y;
                        return o.str();
                    };
                    ASSERT_TRUE(check_read<tovan_read_fi_fn>(sc.record, TOVAN_T_READ_2D_FI + int(mode), c,
                                                             defined ? &want_f : nullptr, where));
                    ASSERT_TRUE(check_read<tovan_read_int_fi_fn>(sc.record, TOVAN_T_READ_2D_II + int(mode), c,
                                                                 defined ? &want_i : nullptr, where));
                    ASSERT_TRUE(check_read<tovan_read_int_fi_fn>(sc.record, TOVAN_T_READ_2D_UI + int(mode), c,
                                                                 defined ? &want_u : nullptr, where));
                }
    }
}

// ---- 1D images and 1D arrays ------------------------------------------------------------

// Every entry of both 1D blocks, under both host forms, gives the 1D result.
TEST(Read1d, EveryEntryOfBothBlocksGivesThe1dResult) {
    std::mt19937 rng(99);
    for (int round = 0; round < 16; ++round) {
        // Even rounds test a single 1D image and odd rounds an array of one to five layers. The
        // layers are laid out as the rows of the scene's image, and the 2D record of the scene is
        // replaced by a 1D one below.
        const bool array = round % 2;
        const int w = 1 + int(rng() % 9), layers = array ? 1 + int(rng() % 5) : 1;
        const Scene sc = make_scene(rng, w, layers);
        for (host::OneDForm form : {host::OneDForm::A, host::OneDForm::B}) {
            const ImageRecord r = array ? host::record_1d_array(*sc.image, *sc.blocks, form)
                                        : host::record_1d(*sc.image, *sc.blocks, form);
            const float lane1 = host::one_d_lane1(form);
            const int base = array ? TOVAN_T_READ_1D_ARR_FF : TOVAN_T_READ_1D_FF;
            for (unsigned v : ref::kFloatValues) {
                // A slot that still holds the trap would end the process when called, so it is
                // skipped. Tier 0 stands for the others here.
                if (!built(tiers()[0], base + int(v))) continue;  // served by a family not built yet
                const bool norm = ref::Rules::of(v).normalized;
                for (float x : axis_coordinates(rng, float(w), norm)) {
                    static const float far_layers[] = {kNaN, kInf, -kInf, 3e9f, -3e9f, 8388609.0f, -0.3f, 1e9f};
                    // Three in four layers are whole or half numbers from -2 to 6.5, which covers
                    // ties in rounding and layers just outside. The rest come from the far values.
                    // A single image gets NaN, as it has no layer.
                    const float z = !array ? kNaN
                                    : rng() % 4 ? float(int(rng() % 9) - 2) + 0.5f * float(rng() % 2)
                                                : far_layers[rng() % 8];
                    // The reference settles the layer on its own, whatever the address mode. Any
                    // z, NaN included, thus has a defined layer, and defined below depends on x
                    // alone.
                    const int32_t layer = array ? ref::layer_index(z, float(layers)) : 0;
                    const bool defined = ref::defined_at(v, x, float(w));
                    const ref::Pixel want = defined ? ref::read_1d(r, v, x, layer) : ref::kZero;
                    const __m128 c = coord(x, lane1, z, kNaN);
                    auto where = [&] {
                        std::ostringstream o;
                        o << (array ? "1D array" : "1D image") << " form " << (form == host::OneDForm::A ? "A" : "B")
                          << " value " << v << " at x " << x << " layer " << z;
                        return o.str();
                    };
                    ASSERT_TRUE(check_read<tovan_read_ff_fn>(r, base + int(v), c, defined ? &want : nullptr, where));
                }
            }
        }
    }
}

// ---- fixed cases ---------------------------------------------------------------------

// Pixel memory of which only a part of one row is accessible: the row pitch
// is one page, the row lies in a read-write page between two inaccessible
// pages on each side, and texel (x0, y0) sits at the start of that page (its
// left neighbour faults) or at its end (its right neighbour faults).  A read
// that loads anything but the texels of that row segment faults.
class LoneRow {
public:
    // The object owns the mapping, and record points into its own blocks_. Texel (x0, y0) gets the
    // given words, and w and h set just the extents in the record, not the amount of memory.
    LoneRow(int w, int h, int x0, int y0, bool at_end, const ref::Words& texel_words) {
        page_ = size_t(sysconf(_SC_PAGESIZE));
        // Five pages are reserved without access and the middle one is opened below. With a pitch
        // of one page, a read one or two rows off the tested row lands in a page that faults.
        map_ = static_cast<unsigned char*>(mmap(nullptr, 5 * page_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (map_ == MAP_FAILED) throw std::runtime_error("mmap");
        unsigned char* rw = map_ + 2 * page_;
        mprotect(rw, page_, PROT_READ | PROT_WRITE);
        // The rest of the row holds words from 20000 to 20996, so a load that stays inside the
        // page but hits the wrong texel tends to give a wrong value instead of a plausible zero.
        for (size_t i = 0; i < page_ / 2; ++i) reinterpret_cast<uint16_t*>(rw)[i] = uint16_t(20000 + i % 997);
        // A texel is four 16-bit words, 8 bytes, so the last one starts 8 bytes before the end of
        // the page.
        unsigned char* t = at_end ? rw + page_ - 8 : rw;
        std::memcpy(t, texel_words.data(), 8);
        // Fields not set below, such as the last two entries of max_index, stay zero.
        std::memset(&record, 0, sizeof record);
        record.max_index[0] = w - 1;
        record.max_index[1] = h - 1;
        record.size[0] = float(w);
        record.size[1] = float(h);
        record.size[2] = record.size[3] = 1.0f;
        record.row_pitch = int64_t(page_);
        // Works backwards from the texel to the address of pixel (0, 0). With 4096-byte pages and
        // texel (2, 1), data is t - 4096 - 16, and adding one row and two texels leads back to t.
        // The result may lie outside the accessible page, which is fine as long as no read loads
        // from it.
        record.data = t - intptr_t(y0) * intptr_t(page_) - intptr_t(x0) * 8;
        record.constants_a = blocks_.a();
        record.constants_b = blocks_.b();
    }
    // Releases the five pages together. A copy would release the same range a second time, so
    // build the object where it is used and don't copy it.
    ~LoneRow() { munmap(map_, 5 * page_); }
    ImageRecord record;
    // texel (x, y0) of the accessible row
    ref::Words at(int x, int y) const { return ref::texel(record, x, y); }

private:
    host::ConstantBlocks blocks_{8388608.0f, true};
    size_t page_;
    unsigned char* map_;
};

// the read of slot s at c through every tier, which must agree
template <class Fn = tovan_read_ff_fn, class C>
auto read_all(const ImageRecord& r, int s, C c) {
    using R = decltype(lanes(slot<Fn>(tiers()[0], s)(&r, c)));
    // Filled by check_read before it compares. If the tiers disagree, the failure is recorded and
    // the first tier's result is still returned.
    R first{};
    check_read<Fn>(r, s, c, static_cast<const R*>(nullptr), [s] { return "slot " + std::to_string(s); }, &first);
    return first;
}
ref::Pixel read_f(const ImageRecord& r, int s, __m128 c) { return read_all(r, s, c); }
// Fn appears in no parameter and has to be named by the caller. C follows from the argument:
// __m128 for the float-coordinate entries, __m128i for the integer ones.
template <class Fn, class C>
ref::IntPixel read_i(const ImageRecord& r, int s, C c) { return read_all<Fn>(r, s, c); }

TEST(Read2dCases, DecodesAndExtendsTheWords) {
    host::Image img(3, 2, 1, 0, 0, host::Guard::After);
    img.randomize(1);
    img.set(2, 1, 0, 16384, 32768, 0, 65535);
    img.set(0, 1, 0, 0x8000, 0xFFFF, 0x7FFF, 0);
    host::ConstantBlocks k(8388608.0f, true);
    const ImageRecord r = host::record_2d(img, k);
    // A word decodes as (word - 16384) / 16384: 16384 gives 0, 32768 gives 1, 0 gives -1 and 65535
    // gives 49151 / 16384 = 2.99993896484375. These are exact in a float, so plain equality works.
    const ref::Pixel want_f{0.0f, 1.0f, -1.0f, 2.99993896484375f};
    EXPECT_EQ(read_f(r, TOVAN_T_READ_2D_FF + 0, coord(2.5f, 1.5f)), want_f);
    // At a texel centre the linear read has to return the texel itself with no rounding from the
    // blend.
    EXPECT_EQ(read_f(r, TOVAN_T_READ_2D_FF + 16, coord(2.5f, 1.5f)), want_f);
    const __m128i at = _mm_setr_epi32(2, 1, 99, -99);
    EXPECT_EQ(lanes(slot<tovan_read_fi_fn>(tiers()[0], TOVAN_T_READ_2D_FI + 1)(&r, at)), want_f);
    // The point lies inside the image, so the three address modes have to agree. Signed reads turn
    // 32768 into -32768 and 65535 into -1, while unsigned ones keep the words as they are.
    for (int v = 0; v < 3; ++v) {
        EXPECT_EQ((read_i<tovan_read_int_fi_fn>(r, TOVAN_T_READ_2D_II + v, at)), (ref::IntPixel{16384, -32768, 0, -1}));
        EXPECT_EQ((read_i<tovan_read_int_fi_fn>(r, TOVAN_T_READ_2D_UI + v, at)), (ref::IntPixel{16384, 32768, 0, 65535}));
    }
    // Normalized: 0.1 * 3 = 0.3 picks column 0 and 0.9 * 2 = 1.8 picks row 1, the texel set to
    // 0x8000, 0xFFFF, 0x7FFF, 0.
    EXPECT_EQ((read_i<tovan_read_int_ff_fn>(r, TOVAN_T_READ_2D_IF + 9, coord(0.1f, 0.9f))),
              (ref::IntPixel{-32768, -1, 32767, 0}));
    EXPECT_EQ((read_i<tovan_read_int_ff_fn>(r, TOVAN_T_READ_2D_UF + 2, coord(-0.0f, 1.0f))),
              (ref::IntPixel{32768, 65535, 32767, 0}));
    // clamp to border outside: integer 0 in every lane, not the biased 16384
    EXPECT_EQ((read_i<tovan_read_int_ff_fn>(r, TOVAN_T_READ_2D_UF + 1, coord(3.0f, 0.0f))), (ref::IntPixel{}));
    // A NaN coordinate counts as outside under clamp to border, so the nearest read gives zero
    // here as well.
    EXPECT_EQ((read_i<tovan_read_int_ff_fn>(r, TOVAN_T_READ_2D_IF + 1, coord(kNaN, 0.0f))), (ref::IntPixel{}));
}

TEST(Read2dCases, IntegerCoordinatesOnA4x3Image) {
    host::Image img(4, 3, 1, 0, 0, host::Guard::Before);
    img.randomize(3);
    host::ConstantBlocks k(8388608.0f, true);
    const ImageRecord r = host::record_2d(img, k);
    struct Case { unsigned mode; int32_t x, y; int tx, ty; };  // tx < 0: the border colour
    const Case cases[] = {
        {ref::kBorder, 3, 2, 3, 2}, {ref::kBorder, 4, 0, -1, 0}, {ref::kBorder, -1, 0, -1, 0},
        {ref::kBorder, 0, 3, -1, 0}, {ref::kBorder, 0, -1, -1, 0}, {ref::kEdge, -5, 7, 0, 2},
        {ref::kEdge, INT32_MAX, INT32_MIN, 3, 0}, {ref::kNone, 1, 2, 1, 2},
    };
    for (const Case& c : cases) {
        const __m128i at = _mm_setr_epi32(c.x, c.y, INT32_MIN, -1);
        // The word 16384 decodes to 0.0, so the float border colour can take the same path as a
        // texel. Widened as an integer it would stay 16384, which is why the integer checks below
        // choose zero instead.
        const ref::Words w = c.tx < 0 ? ref::Words{16384, 16384, 16384, 16384} : ref::texel(r, c.tx, c.ty);
        const ref::IntPixel zero{};
        for (Tier t : tiers()) {
            EXPECT_EQ(lanes(slot<tovan_read_fi_fn>(t, TOVAN_T_READ_2D_FI + int(c.mode))(&r, at)), ref::decode(w))
                << c.x << ", " << c.y;
            EXPECT_EQ(lanes(slot<tovan_read_int_fi_fn>(t, TOVAN_T_READ_2D_II + int(c.mode))(&r, at)),
                      c.tx < 0 ? zero : ref::decode_signed(w));
            EXPECT_EQ(lanes(slot<tovan_read_int_fi_fn>(t, TOVAN_T_READ_2D_UI + int(c.mode))(&r, at)),
                      c.tx < 0 ? zero : ref::decode_unsigned(w));
        }
    }
}

// Linear reads that must load exactly one texel: every other texel near it
// faults.
TEST(Read2dCases, CollapsedReadsLoadOneTexel) {
    struct Case { unsigned v; int w, h, tx, ty; float x, y; float scale; };  // result = scale * texel
    // Each point collapses to one texel. A normalized 0.625 on width 4 is 2.5, the centre of
    // column 2. Clamp to edge at x = 4.0 has taps 3 and 4, and both end at 3. Clamp to border at x
    // = 0.25 has taps -1 and 0 with weight 0.75 on column 0, and the outside tap must not be
    // loaded.
    const Case cases[] = {
        {16, 4, 3, 2, 1, 2.5f, 1.5f, 1.0f}, {17, 4, 3, 2, 1, 2.5f, 1.5f, 1.0f}, {18, 4, 3, 2, 1, 2.5f, 1.5f, 1.0f},
        {24, 4, 3, 2, 1, 0.625f, 0.5f, 1.0f}, {25, 4, 3, 2, 1, 0.625f, 0.5f, 1.0f}, {26, 4, 3, 2, 1, 0.625f, 0.5f, 1.0f},
        {18, 4, 3, 0, 0, 0.0f, 0.0f, 1.0f}, {18, 4, 3, 3, 2, 4.0f, 3.0f, 1.0f}, {26, 4, 3, 3, 2, 1.0f, 1.0f, 1.0f},
        {28, 4, 3, 0, 0, 0.0f, 0.0f, 1.0f}, {28, 4, 3, 3, 2, 1.0f, 1.0f, 1.0f},
        {17, 4, 4, 0, 1, 0.25f, 1.5f, 0.75f},  // left tap outside: 0.0 + 0.75 * (T - 0.0)
        {17, 4, 4, 3, 1, 4.0f, 1.5f, 0.5f},    // right tap outside: T + 0.5 * (0.0 - T)
    };
    const ref::Words words{40000, 16384, 123, 65535};
    for (const Case& c : cases)
        for (bool at_end : {false, true}) {
            // Each case runs twice: with the texel at the start of the page its left neighbour
            // faults, and at the end its right neighbour does.
            LoneRow m(c.w, c.h, c.tx, c.ty, at_end, words);
            const ref::Pixel got = read_f(m.record, TOVAN_T_READ_2D_FF + int(c.v), coord(c.x, c.y, kNaN, 1e30f));
            const ref::Pixel t = ref::decode(words);
            ref::Pixel want;
            // The expected blend follows the read's own order of operations, so the bits can be
            // compared. For the word 40000, T is 1.44140625, and the left-tap case gives 0.75 * T
            // = 1.0810546875.
            for (int i = 0; i < 4; ++i)
                want[i] = c.scale == 1.0f ? t[i] : c.scale == 0.75f ? 0.0f + 0.75f * (t[i] - 0.0f) : t[i] + 0.5f * (0.0f - t[i]);
            EXPECT_TRUE(same(got, want)) << "value " << c.v << " at (" << c.x << ", " << c.y << "): " << show(got);
        }
}

// Clamp to border outside the image loads nothing: the pixel memory is
// inaccessible.
TEST(Read2dCases, BorderSamplesLoadNothing) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    void* none = mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(none, MAP_FAILED);
    host::ConstantBlocks k(8388608.0f, true);
    ImageRecord r{};
    r.max_index[0] = 3; r.max_index[1] = 3;
    r.size[0] = r.size[1] = 4.0f; r.size[2] = r.size[3] = 1.0f;
    r.row_pitch = 32;
    r.data = none;
    r.constants_a = k.a(); r.constants_b = k.b();
    // Each pair has at least one axis outside 0 <= c < 4, where 4.0 itself is already out.
    // Dividing by 4 below keeps each of them outside for the normalized modes.
    const std::pair<float, float> outside[] = {{-0.25f, 1.0f}, {4.0f, 1.0f}, {1.0f, -1e30f}, {kNaN, 1.0f},
                                               {1.0f, kInf}, {-kInf, 2.0f}, {3e9f, 0.0f}, {-0.75f, 5.0f}};
    for (auto [x, y] : outside) {
        EXPECT_EQ(read_f(r, TOVAN_T_READ_2D_FF + 1, coord(x, y)), ref::kZero);
        EXPECT_EQ(read_f(r, TOVAN_T_READ_2D_FF + 9, coord(x / 4, y / 4)), ref::kZero);
        EXPECT_EQ((read_i<tovan_read_int_ff_fn>(r, TOVAN_T_READ_2D_IF + 1, coord(x, y))), ref::IntPixel{});
        EXPECT_EQ((read_i<tovan_read_int_ff_fn>(r, TOVAN_T_READ_2D_UF + 9, coord(x / 4, y / 4))), ref::IntPixel{});
        // linear: both taps of one axis outside
        if (!(x > -1.0f && x < 5.0f) && !std::isnan(x)) {
            // The condition lets through just -kInf and 3e9, and for those the y expression comes
            // to 1.0, so x alone puts the sample outside. The finite x values nearer the image are
            // left out because one of their taps may still lie inside and fault.
            const ref::Pixel lin = read_f(r, TOVAN_T_READ_2D_FF + 17, coord(x, 1.0f + 0.0f * y));
            EXPECT_EQ(lin, ref::kZero) << x;
        }
    }
    for (auto [x, y] : {std::pair<int, int>{4, 0}, {-1, 2}, {0, 4}, {INT32_MIN, INT32_MAX}}) {
        const __m128i c = _mm_setr_epi32(x, y, 0, 0);
        EXPECT_EQ(lanes(slot<tovan_read_fi_fn>(tiers()[0], TOVAN_T_READ_2D_FI + 1)(&r, c)), ref::kZero);
        EXPECT_EQ((read_i<tovan_read_int_fi_fn>(r, TOVAN_T_READ_2D_UI + 1, c)), ref::IntPixel{});
    }
    munmap(none, page);
}

TEST(Read2dCases, LinearBorderWithNonFiniteCoordinates) {
    host::Image img(4, 4, 1, 0, 0, host::Guard::After);
    img.randomize(8);
    host::ConstantBlocks k(8388608.0f, true);
    const ImageRecord r = host::record_2d(img, k);
    // Pixel equality cannot be used here, since a NaN does not equal itself.
    auto all_nan = [](const ref::Pixel& p) { return std::isnan(p[0]) && std::isnan(p[1]) && std::isnan(p[2]) && std::isnan(p[3]); };
    EXPECT_TRUE(all_nan(read_f(r, TOVAN_T_READ_2D_FF + 17, coord(kNaN, 1.5f))));
    EXPECT_TRUE(all_nan(read_f(r, TOVAN_T_READ_2D_FF + 17, coord(1.5f, kNaN))));
    EXPECT_TRUE(all_nan(read_f(r, TOVAN_T_READ_2D_FF + 25, coord(0.3f, kNaN))));
    // An infinite coordinate gives zero in the 2D read. The four-wide 3D read differs: there, such
    // a lane is NaN.
    EXPECT_EQ(read_f(r, TOVAN_T_READ_2D_FF + 17, coord(kInf, 1.5f)), ref::kZero);
    EXPECT_EQ(read_f(r, TOVAN_T_READ_2D_FF + 17, coord(2.0f, -kInf)), ref::kZero);
    // Both row taps of y = -5 are outside, and the result is zero even though x is NaN.
    EXPECT_EQ(read_f(r, TOVAN_T_READ_2D_FF + 17, coord(kNaN, -5.0f)), ref::kZero);
    // inside the image clamp to border is the read of address mode none
    EXPECT_EQ(read_f(r, TOVAN_T_READ_2D_FF + 17, coord(1.3f, 2.6f)), read_f(r, TOVAN_T_READ_2D_FF + 16, coord(1.3f, 2.6f)));
}

TEST(Read2dCases, RepeatWrapsAcrossTheRow) {
    host::Image img(5, 3, 1, 0, 0, host::Guard::Before);
    img.randomize(4);
    host::ConstantBlocks k(8388608.0f, true);
    const ImageRecord r = host::record_2d(img, k);
    // Coordinate 0.0 lies half a texel left of the first centre, so the taps are columns -1 and 0,
    // and -1 wraps to 4. The y coordinate is the centre of row 0, which leaves a blend in x alone.
    const ref::Pixel want = ref::lerp(ref::decode(ref::texel(r, 4, 0)), ref::decode(ref::texel(r, 0, 0)), 0.5f);
    EXPECT_EQ(read_f(r, TOVAN_T_READ_2D_FF + 27, coord(0.0f, 0.5f / 3.0f)), want);
    // both axes wrapping: the four corner texels
    const ref::Pixel top = ref::lerp(ref::decode(ref::texel(r, 4, 2)), ref::decode(ref::texel(r, 0, 2)), 0.5f);
    const ref::Pixel bottom = ref::lerp(ref::decode(ref::texel(r, 4, 0)), ref::decode(ref::texel(r, 0, 0)), 0.5f);
    // 1.0 and -2.0 both wrap to 0, so each axis blends its last and first texel half and half. The
    // rows are blended in x first and the two results then in y, the order the bits depend on.
    EXPECT_EQ(read_f(r, TOVAN_T_READ_2D_FF + 27, coord(1.0f, -2.0f)), ref::lerp(top, bottom, 0.5f));
}

TEST(Read2dCases, OnePixelImage) {
    host::Image img(1, 1, 1, 0, 0, host::Guard::After);
    img.set(0, 0, 0, 1, 30000, 65535, 16385);
    host::ConstantBlocks k(8388608.0f, true);
    const ImageRecord r = host::record_2d(img, k);
    const ref::Pixel t = ref::decode(ref::texel(r, 0, 0));
    // Whatever the wrap or clamp does, each tap ends on the single texel. A blend a + w * (b - a)
    // with a equal to b adds zero, so the result is exact for any weight.
    for (unsigned v : {18u, 26u, 27u, 28u})
        for (float c : {0.0f, 0.5f, 0.75f, 1.0f, -3.0f, 7.5f, 3e9f, -1e30f})
            EXPECT_EQ(read_f(r, TOVAN_T_READ_2D_FF + int(v), coord(c, -c)), t) << "value " << v << " at " << c;
}

TEST(Read1dCases, LinearClampFiltersXAlone) {
    // The image has three rows with 64 bytes of padding each. Read as a plain 1D image just row 0
    // counts, and read as an array the rows are the layers.
    host::Image img(4, 3, 1, 4 * 8 + 64, 0, host::Guard::After);
    img.randomize(6);
    host::ConstantBlocks k(8388608.0f, true);
    for (host::OneDForm form : {host::OneDForm::A, host::OneDForm::B}) {
        const ImageRecord r = host::record_1d(img, k, form);
        const float y = host::one_d_lane1(form);
        const ref::Pixel t0 = ref::decode(ref::texel(r, 0, 0)), t1 = ref::decode(ref::texel(r, 1, 0)),
                         t2 = ref::decode(ref::texel(r, 2, 0));
        ref::Pixel left;
        // x = 0.25 puts weight 0.75 on column 0 and the rest on the border, which is 0.0.
        for (int c = 0; c < 4; ++c) left[c] = 0.75f * (t0[c] - 0.0f) + 0.0f;
        EXPECT_EQ(read_f(r, TOVAN_T_READ_1D_FF + 17, coord(0.25f, y)), left);
        EXPECT_EQ(read_f(r, TOVAN_T_READ_1D_FF + 17, coord(2.0f, y)), ref::lerp(t1, t2, 0.5f));
        EXPECT_EQ(read_f(r, TOVAN_T_READ_1D_FF + 25, coord(0.5f, y)), ref::lerp(t1, t2, 0.5f));
        // NaN gives zero here, whereas the 2D linear clamp-to-border read gives NaN for it. At 4.5
        // and -0.5 the sample sits exactly on an outside texel centre.
        for (float x : {4.5f, -0.5f, kNaN, kInf, -kInf, 1e30f})
            EXPECT_EQ(read_f(r, TOVAN_T_READ_1D_FF + 17, coord(x, y)), ref::kZero) << x;
        EXPECT_EQ(read_f(r, TOVAN_T_READ_1D_FF + 9, coord(1.0f, y)), ref::kZero);
        // a 1D array of three layers: the layer from lane 2, lane 1 ignored
        const ImageRecord a = host::record_1d_array(img, k, form);
        const ref::Pixel l1 = ref::decode(ref::texel(a, 1, 0, 2)), l2 = ref::decode(ref::texel(a, 2, 0, 2));
        // Layer 1.6 rounds to 2, and 0.5 * 4 = 2.0 lies halfway between columns 1 and 2.
        EXPECT_EQ(read_f(a, TOVAN_T_READ_1D_ARR_FF + 25, coord(0.5f, y, 1.6f)), ref::lerp(l1, l2, 0.5f));
        EXPECT_EQ(read_f(a, TOVAN_T_READ_1D_ARR_FF + 25, coord(0.5f, 7.0f, 1.6f)), ref::lerp(l1, l2, 0.5f));
        // A NaN layer selects the last layer, 2, and does not spread into the result. A NaN in x,
        // checked next, gives zero instead.
        EXPECT_EQ(read_f(a, TOVAN_T_READ_1D_ARR_FF + 17, coord(2.0f, y, kNaN)), ref::lerp(l1, l2, 0.5f));
        EXPECT_EQ(read_f(a, TOVAN_T_READ_1D_ARR_FF + 17, coord(kNaN, y, 0.0f)), ref::kZero);
    }
}

// The 1D reads of their own filter row 0 only, whatever lane 1 holds: a row
// term would address rows that a one-row image does not have.
TEST(Read1dCases, OtherLane1ValuesStayOnRow0) {
    host::Image img(3, 1, 1, 0, 0, host::Guard::Before);
    img.randomize(12);
    host::Image after(3, 1, 1, 0, 0, host::Guard::After);
    after.randomize(13);
    host::ConstantBlocks k(8388608.0f, true);
    for (const host::Image* im : {&img, &after}) {
        ImageRecord r = host::record_1d(*im, k, host::OneDForm::B);
        // With a pitch of one mebibyte, a row offset of even a single row would lead far from the
        // three texels, most likely to a fault or a wrong value.
        r.row_pitch = 1 << 20;
        // Columns 0 and 1 meet halfway at x = 1.0, which mode 25 reaches as 1/3 of a width of 3.
        const ref::Pixel t = ref::lerp(ref::decode(ref::texel(r, 0, 0)), ref::decode(ref::texel(r, 1, 0)), 0.5f);
        for (float y : {-5.0f, 7.0f, kNaN, -kInf, 3e9f})
            for (int v : {17, 25})
                EXPECT_EQ(read_f(r, TOVAN_T_READ_1D_FF + v, coord(v == 17 ? 1.0f : 1.0f / 3.0f, y)), t) << y;
    }
}


// The plain layout's copy of the unnormalized linear clamp-to-edge read
// stands in no table; found by its symbol, it gives the bits of slot 512 + 18.
TEST(Read2dCases, PlainCopyOfTheClampToEdgeRead) {
    const elf_image::File file = elf_image::load(host::Library::default_path());
    Dl_info info{};
    // The table lies inside the loaded library, so dladdr on it yields the load base. A symbol's
    // value in the ELF file is relative to that base, and their sum is the address to call.
    ASSERT_TRUE(dladdr(lib().table(Layout::Transposed, tiers()[0]), &info));
    std::mt19937 rng(31);
    const Scene sc = make_scene(rng, 7, 5);
    for (Tier t : tiers()) {
        // The leading colons and the closing parenthesis pin down both ends of the name, so a tier
        // whose name begins another tier's name does not match the wrong function.
        const std::string want = std::string("::__read_2d_ff_unnormalized_linear_clamp_edge_tovan_rgba_") +
                                 host::tier_name(t) + "(";
        tovan_read_ff_fn copy = nullptr;
        for (const elf_image::Symbol& sym : file.symbols)
            if (sym.type == STT_FUNC && sym.defined() && elf_image::demangle(sym.name).find(want) != std::string::npos)
                copy = reinterpret_cast<tovan_read_ff_fn>(static_cast<char*>(info.dli_fbase) + sym.value);
        // Stops the test before the call below if the symbol table has no match for this tier.
        ASSERT_NE(copy, nullptr) << want;
        const tovan_read_ff_fn entry = slot<tovan_read_ff_fn>(t, TOVAN_T_READ_2D_FF + 18);
        for (float x : axis_coordinates(rng, 7.0f, false))
            for (float y : axis_coordinates(rng, 5.0f, false))
                ASSERT_TRUE(same(lanes(copy(&sc.record, coord(x, y))), lanes(entry(&sc.record, coord(x, y)))))
                    << host::tier_name(t) << " at " << x << ", " << y;
    }
}

}  // namespace
