// Single-pixel reads of 3D images and 2D image arrays, every block, value and
// tier: against the scalar reference bit for bit, tier against tier for every
// input, on images placed against inaccessible pages with constant blocks
// that hold nothing these reads may use.
#include "reference/volume_ref.h"
#include "tovan_host.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using host::Tier;
using Bits = std::array<uint32_t, 4>;

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The function-local static is built on the first call and then shared by the tests in this file,
// so entries are looked up in one library object for the whole run.
const host::Library& library() {
    static host::Library lib;
    return lib;
}

// Copies the bytes instead of converting the value, so 1.0f becomes 0x3F800000. Comparing these
// words tells -0.0 from 0.0 and one NaN payload from another, which a float comparison can't do.
uint32_t bits_of(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
float float_of(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
// Dropping the sign bit lets NaNs of both signs count. What remains must exceed 0x7F800000, the
// pattern of infinity, so infinities themselves are not NaNs.
bool is_nan_bits(uint32_t u) { return (u & 0x7FFFFFFFu) > 0x7F800000u; }

// equal bits; a NaN equals any NaN (float results only)
bool same(const Bits& a, const Bits& b, bool floats) {
    // Zero signs count: 0x00000000 against 0x80000000 is a mismatch. The NaN allowance must stay
    // off for integer data, where a stored -1 is the word 0xFFFFFFFF and would otherwise equal
    // every other word that looks like a NaN.
    for (int i = 0; i < 4; ++i)
        if (a[i] != b[i] && !(floats && is_nan_bits(a[i]) && is_nan_bits(b[i]))) return false;
    return true;
}
// Each lane is followed by a space, and the failure messages rely on that to separate the lanes
// from the next word. Integer lanes print as signed for both integer data types.
std::string show(const Bits& b, bool floats) {
    std::ostringstream s;
    for (uint32_t u : b) {
        if (floats) s << float_of(u) << " ";
        else s << int32_t(u) << " ";
    }
    return s.str();
}
// These overloads bring reference pixels and SIMD results to the same four 32-bit words, so one
// comparison serves every data type. Signed lanes keep their two's complement pattern: -1 becomes
// 0xFFFFFFFF.
Bits bits(const ref::Pixel& p) { return {bits_of(p[0]), bits_of(p[1]), bits_of(p[2]), bits_of(p[3])}; }
Bits bits(const ref::IntPixel& p) { return {uint32_t(p[0]), uint32_t(p[1]), uint32_t(p[2]), uint32_t(p[3])}; }
Bits bits(__m128 v) {
    Bits b;
    std::memcpy(b.data(), &v, 16);
    return b;
}
Bits bits(__m128i v) {
    Bits b;
    std::memcpy(b.data(), &v, 16);
    return b;
}

// ---- the blocks under test ---------------------------------------------------------

enum class Dims { Volume, Array };
enum class Coords { Float, Int };
enum class DataType { Float, Signed, Unsigned };

// One family of entry points. The slot of a variant is start plus its value, so values lists the
// offsets that get tested and must hold only those the block really has. The other fields decide
// the function signature, the reference function and how results are compared.
struct Block {
    const char* name;
    int start;
    Dims dims;
    Coords coords;
    DataType data;
    std::vector<unsigned> values;
};

// With integer coordinates, 0 expects indices inside the image, 1 gives zero outside it and 2
// clamps to the nearest edge texel.
const std::vector<unsigned> kIntCoordValues = {0, 1, 2};
const std::vector<unsigned> kFloatValues(std::begin(ref::kFloatValues), std::end(ref::kFloatValues));
const std::vector<unsigned> kNearestValues(std::begin(ref::kNearestValues), std::end(ref::kNearestValues));

// Tests find rows by name or walk the whole table, so a row's enum fields must agree with its
// start slot: they choose the function type the slot is called through. Float data takes the full
// list of float-coordinate values, integer data only the nearest ones.
const Block kBlocks[] = {
    {"read_3d_fi", TOVAN_T_READ_3D_FI, Dims::Volume, Coords::Int, DataType::Float, kIntCoordValues},
    {"read_3d_ii", TOVAN_T_READ_3D_II, Dims::Volume, Coords::Int, DataType::Signed, kIntCoordValues},
    {"read_3d_ui", TOVAN_T_READ_3D_UI, Dims::Volume, Coords::Int, DataType::Unsigned, kIntCoordValues},
    {"read_2d_arr_fi", TOVAN_T_READ_2D_ARR_FI, Dims::Array, Coords::Int, DataType::Float, kIntCoordValues},
    {"read_2d_arr_ii", TOVAN_T_READ_2D_ARR_II, Dims::Array, Coords::Int, DataType::Signed, kIntCoordValues},
    {"read_2d_arr_ui", TOVAN_T_READ_2D_ARR_UI, Dims::Array, Coords::Int, DataType::Unsigned, kIntCoordValues},
    {"read_3d_ff", TOVAN_T_READ_3D_FF, Dims::Volume, Coords::Float, DataType::Float, kFloatValues},
    {"read_2d_arr_ff", TOVAN_T_READ_2D_ARR_FF, Dims::Array, Coords::Float, DataType::Float, kFloatValues},
    {"read_3d_if", TOVAN_T_READ_3D_IF, Dims::Volume, Coords::Float, DataType::Signed, kNearestValues},
    {"read_3d_uf", TOVAN_T_READ_3D_UF, Dims::Volume, Coords::Float, DataType::Unsigned, kNearestValues},
    {"read_2d_arr_if", TOVAN_T_READ_2D_ARR_IF, Dims::Array, Coords::Float, DataType::Signed, kNearestValues},
    {"read_2d_arr_uf", TOVAN_T_READ_2D_ARR_UF, Dims::Array, Coords::Float, DataType::Unsigned, kNearestValues},
};

// An unknown name throws, so a misspelled block fails its test instead of silently testing another
// one. The reference returned points into the static table and may be kept.
const Block& block(const char* name) {
    for (const Block& b : kBlocks)
        if (std::string(b.name) == name) return b;
    throw std::runtime_error(name);
}

// One coordinate vector: float lanes, or int32 lanes for integer coordinates.
struct Coord {
    // Only the array matching the block's coordinate type reaches the read; the other keeps its
    // zeros. Lane 3 is passed along too, so tests fill it with junk to show that it has no
    // influence.
    float f[4] = {0, 0, 0, 0};
    int32_t i[4] = {0, 0, 0, 0};
};

// Runs one variant on one tier and returns its raw lanes. Coordinate type and data type together
// choose one of four function types; signed and unsigned reads share a type and differ only by
// slot.
Bits call(const Block& b, Tier tier, unsigned v, const ImageRecord& rec, const Coord& c) {
    const int slot = b.start + int(v);
    const auto& lib = library();
    // Unaligned loads are needed because Coord asks for no 16-byte alignment.
    const __m128 cf = _mm_loadu_ps(c.f);
    const __m128i ci = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.i));
    if (b.coords == Coords::Int) {
        if (b.data == DataType::Float)
            return bits(lib.entry<tovan_read_fi_fn>(host::Layout::Transposed, tier, slot)(&rec, ci));
        return bits(lib.entry<tovan_read_int_fi_fn>(host::Layout::Transposed, tier, slot)(&rec, ci));
    }
    if (b.data == DataType::Float)
        return bits(lib.entry<tovan_read_ff_fn>(host::Layout::Transposed, tier, slot)(&rec, cf));
    return bits(lib.entry<tovan_read_int_ff_fn>(host::Layout::Transposed, tier, slot)(&rec, cf));
}

Bits texel_bits(const ImageRecord& r, DataType d, const std::optional<ref::TexelIndex3>& t) {
    // An empty index means the sample fell outside the image. The zero result has to bypass the
    // decode, because a stored word of 0 decodes to -1.0 in float reads.
    if (!t) return d == DataType::Float ? bits(ref::kZero) : Bits{0, 0, 0, 0};
    const ref::Words w = ref::texel(r, t->x, t->y, t->z);
    if (d == DataType::Float) return bits(ref::decode(w));
    return bits(ref::decode_int(w, d == DataType::Signed));
}

// Computes the expected lanes from the scalar reference. Callers ask for it only after
// in_contract() has accepted the coordinate. Integer coordinates resolve to at most one texel and
// then share texel_bits(); float coordinates go to the reference reads, which take the value
// itself since it also selects scaling and filtering.
Bits reference(const Block& b, unsigned v, const ImageRecord& r, const Coord& c) {
    if (b.coords == Coords::Int) {
        // Integer coordinates are neither scaled nor filtered, so only the address mode of the
        // value matters here.
        const unsigned a = ref::Rules::of(v).address;
        auto t = b.dims == Dims::Volume ? ref::int_coord_texel_3d(r, a, c.i[0], c.i[1], c.i[2])
                                        : ref::int_coord_texel_2d_array(r, a, c.i[0], c.i[1], c.i[2]);
        return texel_bits(r, b.data, t);
    }
    const bool is_signed = b.data == DataType::Signed;
    if (b.dims == Dims::Volume) {
        if (b.data == DataType::Float) return bits(ref::read_3d(r, v, c.f[0], c.f[1], c.f[2]));
        return bits(ref::read_3d_int(r, v, c.f[0], c.f[1], c.f[2], is_signed));
    }
    if (b.data == DataType::Float) return bits(ref::read_2d_array(r, v, c.f[0], c.f[1], c.f[2]));
    return bits(ref::read_2d_array_int(r, v, c.f[0], c.f[1], c.f[2], is_signed));
}

// Whether the caller's duties hold for coordinate c on an axis of extent S:
// mode none keeps the scaled coordinate above -1 (nearest) or finite within
// [0.5, S - 0.5] (linear); repeat and mirrored repeat take finite ones only.
bool axis_in_contract(unsigned v, float c, float S) {
    const ref::Rules m = ref::Rules::of(v);
    if (m.address == ref::kRepeat || m.address == ref::kMirror) return std::isfinite(c);
    // The remaining modes, clamp and border, accept any coordinate, NaN and infinities included.
    if (m.address != ref::kNone) return true;
    // The limits apply to the scaled coordinate: normalized 0.5 on an axis of extent 3 is checked
    // as 1.5.
    const float cs = m.normalized ? c * S : c;
    // The negated form lets NaN through, since NaN <= -1 is false; a nearest read of NaN has a
    // defined texel. On this path -0.5 passes and -1.0 does not.
    if (!m.linear) return !(cs <= -1.0f);
    // For S = 3 the range is 0.5 to 2.5, where both neighbours of the sample that carry weight lie
    // inside the image.
    return std::isfinite(cs) && cs >= 0.5f && cs <= S - 0.5f;
}
bool in_contract(const Block& b, unsigned v, const ImageRecord& r, const Coord& c) {
    // An array's layer is rounded and clamped in every mode, so it puts no duty on the caller and
    // only x and y are checked.
    const int axes = b.dims == Dims::Volume ? 3 : 2;
    if (b.coords == Coords::Int) {
        // Only value 0 leaves the index unchecked by the read; 1 and 2 are defined for every
        // int32.
        if (v != 0) return true;
        for (int a = 0; a < axes; ++a)
            if (c.i[a] < 0 || c.i[a] > r.max_index[a]) return false;
        return true;
    }
    for (int a = 0; a < axes; ++a)
        if (!axis_in_contract(v, c.f[a], r.size[a])) return false;
    return true;
}

// ---- images, records and coordinates --------------------------------------------------

struct Scene {
    // The record refers to memory owned by the other two members. Holding those through unique_ptr
    // keeps their addresses fixed while the Scene is returned or moved, and the record must not be
    // used after the Scene is gone.
    std::unique_ptr<host::Image> image;
    std::unique_ptr<host::ConstantBlocks> blocks;
    ImageRecord rec;
};

// Constant blocks whose every entry but IntegralLimit holds a NaN pattern.
std::unique_ptr<host::ConstantBlocks> poisoned_blocks(float limit) {
    auto k = std::make_unique<host::ConstantBlocks>(limit, true);
    // All ones is a NaN when read as a float and -1 when read as an integer, so a read that
    // computed with one of these entries would be likely to miss the expected result.
    // IntegralLimit is left out because array reads do use it.
    for (int off : {TOVAN_CA_HALF, TOVAN_CA_ONE, TOVAN_CA_LANE_INDICES, TOVAN_CA_HIGH_WORD_MASK, TOVAN_CA_FOUR})
        k->set_a(off, 0xFFFFFFFFu);
    for (int off : {TOVAN_CB_MINUS_ONE, TOVAN_CB_LOW_WORD_MASK, TOVAN_CB_HALF_RANGE_BIAS, TOVAN_CB_WORD_SIGN_FLIP,
                    TOVAN_CB_ABS_MASK})
        k->set_b(off, 0xFFFFFFFFu);
    return k;
}

float random_limit(std::mt19937& rng) {
    // anywhere in [2^23, 2^31], the ends included now and then
    switch (rng() % 4) {
    case 0: return 8388608.0f;
    case 1: return 2147483648.0f;
    // A factor in [1, 2) times a power from 2^23 to 2^30 stays below 2^31: factor 1.5 with
    // exponent 23 gives 12582912. The two exact ends come from the cases above, a quarter of the
    // draws each.
    default: return std::ldexp(1.0f + float(rng() % 1000) / 1000.0f, 23 + int(rng() % 8));
    }
}

// A random image of 1 to 9 texels per axis, padded pitches, placed against
// an inaccessible page on one side.  3D records carry no constant blocks at
// all (these reads use none); array records carry only block a.
Scene make_scene(std::mt19937& rng, Dims dims, host::Guard guard) {
    const int w = 1 + int(rng() % 9), h = 1 + int(rng() % 9), d = 1 + int(rng() % 9);
    // A texel takes 8 bytes, four 16-bit words. For w = 3 the row pitch is either 0, meaning
    // tightly packed, or 24 to 48 bytes in steps of 8.
    const int64_t row = rng() % 2 ? 0 : int64_t(w) * 8 + 8 * int64_t(rng() % 4);
    // The slice pitch has to be worked out from the real row length, so a row pitch of 0 is
    // replaced by w * 8 first. With w = 3 and h = 2 the padded slice is then at least 48 bytes.
    const int64_t tight_row = row ? row : int64_t(w) * 8;
    const int64_t slice = rng() % 2 ? 0 : tight_row * h + 8 * int64_t(rng() % 4);
    Scene s;
    s.image = std::make_unique<host::Image>(w, h, d, row, slice, guard, uint16_t(rng()));
    s.image->randomize(rng());
    s.blocks = poisoned_blocks(random_limit(rng));
    // The overrides below must follow this assignment, as it replaces the whole record, lane 3 and
    // block pointers included.
    s.rec = dims == Dims::Volume ? host::record_3d(*s.image, *s.blocks) : host::record_2d_array(*s.image, *s.blocks);
    // lane 3 takes no part in any result
    s.rec.size[3] = rng() % 2 ? kNaN : float(int(rng() % 5)) - 2.0f;
    s.rec.max_index[3] = int32_t(rng());
    s.rec.constants_b = nullptr;
    if (dims == Dims::Volume) s.rec.constants_a = nullptr;
    return s;
}

// The list must not be empty, as its size is the divisor. Listing a value twice would raise its
// odds.
float pick(std::mt19937& rng, std::initializer_list<float> list) { return list.begin()[rng() % list.size()]; }

// an unnormalized coordinate on an axis of extent S, drawn to hit the rules' edges
float texel_coord(std::mt19937& rng, float S) {
    const float k = float(int(rng() % (unsigned(S) + 3))) - 1.0f;  // -1 .. S + 1
    switch (rng() % 12) {
    case 0: return k + 0.5f;  // texel centres
    case 1: return k;         // texel edges
    // Values around 0 and -1, where the sign or the last bit decides: a nearest border read takes
    // -0.0 as inside and a tiny negative as outside, and -1.0 is the first coordinate that mode
    // none rejects.
    case 2: return pick(rng, {0.0f, -0.0f, 0x1p-30f, -0x1p-30f, -0.5f, 0.5f, -1.0f, std::nextafter(-1.0f, 0.0f)});
    // The far edge and the centre of the last texel, each with its neighbouring floats. The centre
    // S - 0.5 is the last coordinate that an unaddressed linear read accepts, so one step above it
    // changes in_contract().
    case 3: return pick(rng, {S, std::nextafter(S, 0.0f), std::nextafter(S, kInf), S - 0.5f, S + 0.5f,
                              std::nextafter(S - 0.5f, 0.0f), std::nextafter(S - 0.5f, kInf)});
    // Magnitudes beyond int32, non-finite values, and whole numbers past 2^23, where floats no
    // longer have a fraction.
    case 4: return pick(rng, {3e9f, -3e9f, 1e30f, -1e30f, kInf, -kInf, kNaN, -kNaN, 16777216.0f, -8388609.0f});
    case 5: return k + 0.25f * float(1 + rng() % 3);
    // The seven remaining outcomes of twelve spread evenly over [-2, S + 2), so most draws are
    // ordinary positions in or near the image.
    default: return -2.0f + (S + 4.0f) * float(rng() % 65536) / 65536.0f;
    }
}
float axis_coord(std::mt19937& rng, float S, bool normalized) {
    if (!normalized) return texel_coord(rng, S);
    // Half of the normalized draws come from texel_coord(), a quarter from the edges of the unit
    // interval and its repeats, and a quarter evenly from [-3, 3), which covers several periods of
    // the repeating modes.
    switch (rng() % 4) {
    case 0: return pick(rng, {1.0f, std::nextafter(1.0f, 0.0f), std::nextafter(1.0f, 2.0f), -1e-10f, -0x1p-30f, 2.0f,
                              3.0f, -0.25f, 1.5f, -1.0f, 5e9f, -5e9f});
    case 1: return -3.0f + 6.0f * float(rng() % 65536) / 65536.0f;
    default: {
        const float c = texel_coord(rng, S);
        // Dividing by S makes the read's own scaling land back on or beside the chosen edge: 2.5
        // on an extent of 4 becomes 0.625. Huge and non-finite values are passed on as they are.
        return std::isfinite(c) && std::fabs(c) < 1e6f ? c / S : c;
    }
    }
}
float layer_coord(std::mt19937& rng, float layers) {
    // For 4 layers this runs from -2 to 5, two layers past either end, so clamping is exercised on
    // both sides.
    const float k = float(int(rng() % (unsigned(layers) + 4))) - 2.0f;
    switch (rng() % 6) {
    case 0: return k + 0.5f;  // ties go to even
    case 1: return k + pick(rng, {0.4f, -0.4f, 0.6f, -0.6f});
    case 2: return pick(rng, {kNaN, kInf, -kInf, 3e9f, -3e9f, 0.0f, -0.0f, std::nextafter(1.5f, 0.0f), 1e30f});
    default: return k;
    }
}
// Here m is the largest valid index. The default case covers -2 to m + 2; the others aim at the
// edges, the two int32 extremes, where index arithmetic could wrap around, and arbitrary words.
int32_t int_coord(std::mt19937& rng, int32_t m) {
    switch (rng() % 6) {
    case 0: {
        const int32_t edges[] = {0, -1, m, m + 1};
        return edges[rng() % 4];
    }
    case 1: return rng() % 2 ? INT32_MIN : INT32_MAX;
    case 2: return int32_t(rng());
    default: return int32_t(rng() % uint32_t(m + 5)) - 2;
    }
}

// Draws a coordinate without regard to the caller's duties; in_contract() sorts that out
// afterwards. Lane 3 gets junk.
Coord random_coord(std::mt19937& rng, const Block& b, unsigned v, const ImageRecord& r) {
    Coord c;
    const bool normalized = ref::Rules::of(v).normalized;
    if (b.coords == Coords::Int) {
        for (int a = 0; a < 3; ++a) c.i[a] = int_coord(rng, r.max_index[a]);
        c.i[3] = int32_t(rng());
        return c;
    }
    c.f[0] = axis_coord(rng, r.size[0], normalized);
    c.f[1] = axis_coord(rng, r.size[1], normalized);
    // The layer of an array is never normalized, so it has its own generator even when x and y are
    // drawn as normalized.
    c.f[2] = b.dims == Dims::Array ? layer_coord(rng, r.size[2]) : axis_coord(rng, r.size[2], normalized);
    c.f[3] = pick(rng, {kNaN, 0.0f, -1e30f, 7.0f});
    return c;
}

std::string describe(const Block& b, unsigned v, Tier t, const ImageRecord& r, const Coord& c) {
    // Floats print with the stream's default six significant digits, so 0.99999994 shows as 1. The
    // test's fixed seed is the way back to the exact input.
    std::ostringstream s;
    s << b.name << " value " << v << " " << host::tier_name(t) << " image " << r.size[0] << "x" << r.size[1] << "x"
      << r.size[2] << " pitches " << r.row_pitch << "/" << r.slice_pitch << " coord ";
    if (b.coords == Coords::Int) s << c.i[0] << ", " << c.i[1] << ", " << c.i[2];
    else s << c.f[0] << ", " << c.f[1] << ", " << c.f[2];
    return s.str();
}

// Every value of the block on every tier: the reference where the caller's
// duties hold, the lowest tier everywhere, on guarded images.
void check_block(const Block& b, uint32_t seed, int scenes, int coords) {
    std::mt19937 rng(seed);
    const std::vector<Tier> tiers = host::supported_tiers();
    const bool floats = b.data == DataType::Float;
    // Counts mismatches over the whole block and stops drawing new coordinates at ten, so one
    // broken variant doesn't flood the log. The tier loop finishes its coordinate first, so the
    // final count can pass ten.
    int failures = 0;
    for (int s = 0; s < scenes && failures < 10; ++s) {
        // Alternating the guard side means that reads straying before the first texel and after
        // the last one both get their chance to fault.
        const Scene sc = make_scene(rng, b.dims, s % 2 ? host::Guard::After : host::Guard::Before);
        for (unsigned v : b.values)
            for (int k = 0; k < coords && failures < 10; ++k) {
                const Coord c = random_coord(rng, b, v, sc.rec);
                const bool contract = in_contract(b, v, sc.rec, c);
                // Outside the contract the reference isn't consulted, and the empty value is never
                // compared: such inputs are only checked for agreement between tiers.
                const Bits want = contract ? reference(b, v, sc.rec, c) : Bits{};
                // The first supported tier is the baseline for the others. It is called once per
                // coordinate and reused in the loop, so supported_tiers() must not be empty.
                const Bits first = call(b, tiers[0], v, sc.rec, c);
                for (Tier t : tiers) {
                    const Bits got = t == tiers[0] ? first : call(b, t, v, sc.rec, c);
                    if (contract && !same(got, want, floats)) {
                        ADD_FAILURE() << describe(b, v, t, sc.rec, c) << ": got " << show(got, floats) << "want "
                                      << show(want, floats);
                        // The two checks are chained so that one result is reported once. A tier
                        // that matches the reference is still compared with the baseline.
                        ++failures;
                    } else if (!same(got, first, floats)) {
                        ADD_FAILURE() << describe(b, v, t, sc.rec, c) << ": got " << show(got, floats) << "but "
                                      << host::tier_name(tiers[0]) << " gives " << show(first, floats);
                        ++failures;
                    }
                }
            }
    }
}

// Every block restarts from the same seed, so the three data types of one image kind are tested on
// the same images and coordinates. Each block gets 24 scenes of 200 coordinates per value.
TEST(VolumeReads, IntegerCoordinates) {
    for (const char* name : {"read_3d_fi", "read_3d_ii", "read_3d_ui", "read_2d_arr_fi", "read_2d_arr_ii",
                             "read_2d_arr_ui"})
        check_block(block(name), 11, 24, 200);
}
TEST(VolumeReads, FloatReads3d) { check_block(block("read_3d_ff"), 12, 40, 300); }
TEST(VolumeReads, FloatReadsArray) { check_block(block("read_2d_arr_ff"), 13, 40, 300); }
// These blocks have nearest values only, and the shared seed again gives the signed and unsigned
// reads the same inputs.
TEST(VolumeReads, IntegerData) {
    for (const char* name : {"read_3d_if", "read_3d_uf", "read_2d_arr_if", "read_2d_arr_uf"})
        check_block(block(name), 14, 24, 200);
}

// The integer-data reads pick the texel of their float-data twin for every
// coordinate, out-of-contract ones included.
TEST(VolumeReads, IntegerDataReadsTheTexelOfTheFloatTwin) {
    // Reads the same coordinate as unsigned, float and signed data and derives the last two from
    // the first. No reference is involved, which is why coordinates outside the contract can be
    // included.
    std::mt19937 rng(15);
    const std::pair<const char*, const char*> pairs[] = {{"read_3d_uf", "read_3d_ff"},
                                                         {"read_2d_arr_uf", "read_2d_arr_ff"}};
    for (auto [uf_name, ff_name] : pairs) {
        const Block &uf = block(uf_name), &ff = block(ff_name);
        const Block& sf = block(uf.dims == Dims::Volume ? "read_3d_if" : "read_2d_arr_if");
        for (int s = 0; s < 16; ++s) {
            const Scene sc = make_scene(rng, uf.dims, host::Guard::After);
            // Only nearest values serve here: a linear result blends several texels and can't be
            // rebuilt from one texel's words.
            for (unsigned v : kNearestValues)
                for (int k = 0; k < 100; ++k) {
                    const Coord c = random_coord(rng, uf, v, sc.rec);
                    for (Tier t : host::supported_tiers()) {
                        const Bits u = call(uf, t, v, sc.rec, c), f = call(ff, t, v, sc.rec, c);
                        const Bits i = call(sf, t, v, sc.rec, c);
                        Bits decoded, extended;
                        for (int l = 0; l < 4; ++l) {
                            // Word 32768 gives (32768 - 16384) / 16384 = 1.0, and word 0 gives
                            // -1.0. Both steps are exact in float, so the results can be compared
                            // bit for bit.
                            decoded[l] = bits_of(float(int32_t(u[l]) - 16384) * 0x1p-14f);
                            // The signed read returns the same 16 bits sign-extended: 65535
                            // becomes -1 and 32768 becomes -32768.
                            extended[l] = uint32_t(int32_t(int16_t(u[l])));
                        }
                        // Both halves are needed. A border sample gives zero in both reads, though
                        // a zero word decodes to -1.0; a real texel of zero words gives u == 0 but
                        // f == -1.0, and so still has to match decoded.
                        const bool border = u == Bits{} && f == bits(ref::kZero);
                        EXPECT_TRUE(border || f == decoded) << describe(uf, v, t, sc.rec, c);
                        EXPECT_EQ(i, extended) << describe(sf, v, t, sc.rec, c);
                    }
                }
        }
    }
}

// IntegralLimit anywhere in its range changes no array result, for any
// coordinate.
TEST(VolumeReads, IntegralLimitChangesNoArrayResult) {
    std::mt19937 rng(16);
    for (const Block& b : kBlocks) {
        // Volume records from make_scene() have no block a, so there is no limit to vary.
        if (b.dims != Dims::Array) continue;
        for (int s = 0; s < 8; ++s) {
            Scene sc = make_scene(rng, b.dims, host::Guard::Before);
            for (unsigned v : b.values)
                for (int k = 0; k < 60; ++k) {
                    const Coord c = random_coord(rng, b, v, sc.rec);
                    for (Tier t : host::supported_tiers()) {
                        // The record keeps pointing at the same block, so the three calls differ
                        // in this entry alone. Its two ends are tried first, then a value drawn
                        // between them.
                        sc.blocks->set_integral_limit(8388608.0f);
                        const Bits low = call(b, t, v, sc.rec, c);
                        sc.blocks->set_integral_limit(2147483648.0f);
                        const Bits high = call(b, t, v, sc.rec, c);
                        // This draw sits inside the tier loop, so the random sequence, and with it
                        // the later coordinates, depends on how many tiers the machine supports.
                        sc.blocks->set_integral_limit(random_limit(rng));
                        const Bits any = call(b, t, v, sc.rec, c);
                        EXPECT_TRUE(same(low, high, b.data == DataType::Float) &&
                                    same(low, any, b.data == DataType::Float))
                            << describe(b, v, t, sc.rec, c);
                    }
                }
        }
    }
}

// ---- the rules' edge cases on small fixed images ----------------------------------

struct Fixture {
    // The record refers to the image and the blocks beside it, so it is valid only as long as the
    // fixture lives.
    host::ConstantBlocks blocks;
    host::Image image;
    ImageRecord rec;
    // Rows carry 16 bytes of padding, so an image 3 texels wide has a pitch of 40 bytes instead of
    // 24, and a read that assumed packed rows would pick up wrong texels.
    Fixture(int w, int h, int d, Dims dims, uint32_t seed) : image(w, h, d, int64_t(w) * 8 + 16, 0, host::Guard::After) {
        image.randomize(seed);
        rec = dims == Dims::Volume ? host::record_3d(image, blocks) : host::record_2d_array(image, blocks);
    }
    // Expected texels are fetched through the same record as the tested reads, so changes made to
    // the image after construction are seen by both.
    ref::Pixel P(int x, int y, int z) const { return ref::decode(ref::texel(rec, x, y, z)); }
};

// A float-coordinate sample and its exact result. In the values used below, 1 is border, 2 clamp,
// 3 repeat and 4 mirrored repeat; adding 8 makes coordinates normalized and adding 16 makes the
// read linear, so 25 is a normalized linear border read.
struct Case {
    const char* block;
    unsigned v;
    float x, y, z;
    ref::Pixel want;  // NaN lanes: any NaN
};

// Checks each case on every supported tier, bit for bit except for NaNs. Lane 3 is NaN throughout,
// so any use of it would be likely to spoil the result.
void expect_cases(const Fixture& f, std::initializer_list<Case> cases) {
    for (const Case& k : cases) {
        const Block& b = block(k.block);
        Coord c;
        c.f[0] = k.x, c.f[1] = k.y, c.f[2] = k.z, c.f[3] = kNaN;
        for (Tier t : host::supported_tiers()) {
            const Bits got = call(b, t, k.v, f.rec, c);
            EXPECT_TRUE(same(got, bits(k.want), true)) << describe(b, k.v, t, f.rec, c) << ": got " << show(got, true)
                                                       << "want " << show(bits(k.want), true);
        }
    }
}

const ref::Pixel kNaNPixel = {kNaN, kNaN, kNaN, kNaN};
// The weight w belongs to b: 0 gives a and 1 gives b. Using the reference's own blend keeps its
// rounding, which the bitwise comparison needs.
ref::Pixel lerp(const ref::Pixel& a, const ref::Pixel& b, float w) { return ref::lerp(a, b, w); }

// a 3 x 2 x 4 image
TEST(VolumeEdgeCases, Nearest3d) {
    const Fixture f(3, 2, 4, Dims::Volume, 21);
    const char* b = "read_3d_ff";
    // Tracing z on the extent of 4: with value 11, -0.25 wraps to 0.75 and 0.75 * 4 selects slice
    // 3. With value 12, 1.5 mirrors to 0.5 and selects slice 2, while -0.25 mirrors to 0.25 and
    // selects slice 1. NaN picks the last texel under modes none and clamp but counts as outside
    // under border.
    expect_cases(f, {
        {b, 0, 5.0f, 0.5f, 0.5f, f.P(2, 0, 0)},      {b, 0, -0.5f, 0.5f, 0.5f, f.P(0, 0, 0)},
        {b, 0, kNaN, 0.5f, 0.5f, f.P(2, 0, 0)},      {b, 0, kInf, 0.5f, 0.5f, f.P(2, 0, 0)},
        {b, 2, 3.0f, 0.5f, 0.5f, f.P(2, 0, 0)},      {b, 2, kNaN, 0.5f, 0.5f, f.P(2, 0, 0)},
        {b, 2, -kInf, 0.5f, 0.5f, f.P(0, 0, 0)},     {b, 10, 1.0f, 0.25f, 0.125f, f.P(2, 0, 0)},
        {b, 1, 0.5f, 0.5f, 4.0f, ref::kZero},        {b, 1, 0.5f, 0.5f, 3.9999998f, f.P(0, 0, 3)},
        {b, 1, -0.0f, 0.5f, 0.5f, f.P(0, 0, 0)},     {b, 1, kNaN, 0.5f, 0.5f, ref::kZero},
        {b, 9, 0.1f, 0.25f, 1.0f, ref::kZero},       {b, 11, 0.1f, 0.25f, 1.0f, f.P(0, 0, 0)},
        {b, 11, 0.1f, 0.25f, -1e-10f, f.P(0, 0, 0)}, {b, 11, 0.1f, 0.25f, -0.25f, f.P(0, 0, 3)},
        {b, 12, 0.1f, 0.25f, 1.0f, f.P(0, 0, 3)},    {b, 12, 0.1f, 0.25f, 2.0f, f.P(0, 0, 0)},
        {b, 12, 0.1f, 0.25f, 1.5f, f.P(0, 0, 2)},    {b, 12, 0.1f, 0.25f, -0.25f, f.P(0, 0, 1)},
    });
}

TEST(VolumeEdgeCases, Linear3d) {
    const Fixture f(3, 2, 4, Dims::Volume, 22);
    const char* b = "read_3d_ff";
    const ref::Pixel Z = ref::kZero;
    // Texel centres lie at half coordinates. With value 17, x = 3.25 is 0.75 past the centre of
    // texel 2, so the zero border weighs 0.75. A NaN axis makes the result NaN unless another axis
    // lies wholly outside, in which case zero wins. Where several axes blend, the expected value
    // must nest x innermost, then y, then z, because another order could round differently.
    expect_cases(f, {
        {b, 16, 2.5f, 1.5f, 3.5f, f.P(2, 1, 3)},
        {b, 16, 1.5f, 1.0f, 2.5f, lerp(f.P(1, 0, 2), f.P(1, 1, 2), 0.5f)},
        {b, 18, 0.0f, 0.0f, 0.0f, f.P(0, 0, 0)},
        {b, 18, 3.0f, 2.0f, 4.0f, f.P(2, 1, 3)},
        {b, 18, kNaN, 1.0f, 1.0f,
         lerp(lerp(f.P(2, 0, 0), f.P(2, 1, 0), 0.5f), lerp(f.P(2, 0, 1), f.P(2, 1, 1), 0.5f), 0.5f)},
        {b, 18, -kInf, 1.0f, 1.0f,
         lerp(lerp(f.P(0, 0, 0), f.P(0, 1, 0), 0.5f), lerp(f.P(0, 0, 1), f.P(0, 1, 1), 0.5f), 0.5f)},
        {b, 17, -0.25f, 0.5f, 0.5f, lerp(Z, f.P(0, 0, 0), 0.25f)},
        {b, 17, 0.5f, 0.5f, -0.25f, lerp(Z, f.P(0, 0, 0), 0.25f)},
        {b, 17, 3.25f, 0.5f, 0.5f, lerp(f.P(2, 0, 0), Z, 0.75f)},
        {b, 17, 1.0f, 1.75f, 3.5f, lerp(lerp(f.P(0, 1, 3), f.P(1, 1, 3), 0.5f), Z, 0.25f)},
        {b, 17, -3.0f, 0.5f, 0.5f, Z},
        {b, 17, kInf, 1.0f, 1.0f, Z},
        {b, 17, 1.0f, 1.0f, -kInf, Z},
        {b, 17, kNaN, 1.0f, 1.0f, kNaNPixel},
        {b, 17, kNaN, 0.5f, 0.5f, kNaNPixel},
        {b, 17, 0.5f, kNaN, 0.5f, kNaNPixel},
        {b, 17, 1.0f, 1.0f, kNaN, kNaNPixel},
        {b, 17, kNaN, -5.0f, 1.0f, Z},
        {b, 17, kNaN, 1.0f, -7.0f, Z},
        {b, 17, 0.5f, kNaN, -3.0f, Z},
        {b, 25, 0.5f / 3.0f, 0.25f, 1.0f, lerp(f.P(0, 0, 3), Z, 0.5f)},
        {b, 27, 0.0f, 0.25f, 0.125f, lerp(f.P(2, 0, 0), f.P(0, 0, 0), 0.5f)},
        {b, 27, 0.5f, 0.25f, 0.0f, lerp(f.P(1, 0, 3), f.P(1, 0, 0), 0.5f)},
        {b, 27, 0.0f, 0.0f, 0.0f,
         lerp(lerp(lerp(f.P(2, 1, 3), f.P(0, 1, 3), 0.5f), lerp(f.P(2, 0, 3), f.P(0, 0, 3), 0.5f), 0.5f),
              lerp(lerp(f.P(2, 1, 0), f.P(0, 1, 0), 0.5f), lerp(f.P(2, 0, 0), f.P(0, 0, 0), 0.5f), 0.5f), 0.5f)},
        {b, 28, 1.0f, 0.25f, 0.125f, f.P(2, 0, 0)},
        {b, 28, -0.1f, 0.25f, 1.1f, f.P(0, 0, 3)},
    });
}

// an array of 4 layers of 3 x 2 texels
TEST(VolumeEdgeCases, ArrayLayers) {
    const Fixture f(3, 2, 4, Dims::Array, 23);
    const char* b = "read_2d_arr_ff";
    // The layer is rounded to the nearest whole number with ties to even, then clamped to 0..3:
    // 1.5 and 2.5 both give 2, and 3.5 rounds to 4 and ends at 3. NaN gives the last layer, as
    // positive infinity does.
    const std::pair<float, int> layers[] = {{1.0f, 1}, {1.5f, 2}, {2.5f, 2}, {0.5f, 0}, {-0.5f, 0},
                                            {std::nextafter(1.5f, 0.0f), 1}, {3.5f, 3}, {9.0f, 3},
                                            {kInf, 3}, {kNaN, 3}, {-kInf, 0}, {-0.6f, 0}};
    for (auto [z, l] : layers) {
        // nearest and linear, every address mode, normalized or not: never scaled
        for (unsigned v : kFloatValues) {
            const bool norm = ref::Rules::of(v).normalized;
            // Both forms name the centre of texel (1, 0), since 0.5 * 3 = 1.5 and 0.25 * 2 = 0.5.
            // At a centre a linear read returns that texel alone, so one expected value fits every
            // variant.
            const float x = norm ? 0.5f : 1.5f, y = norm ? 0.25f : 0.5f;
            expect_cases(f, {{b, v, x, y, z, f.P(1, 0, l)}});
        }
    }
    // A layer far out of range still yields a texel even with border addressing; only x and y can
    // make the sample zero.
    expect_cases(f, {
        {b, 27, 0.5f, 0.25f, 5.0f, f.P(1, 0, 3)},
        {b, 28, 0.5f, 0.25f, -1.0f, f.P(1, 0, 0)},
        {b, 17, 1.5f, 0.5f, 7.0f, f.P(1, 0, 3)},
        {b, 17, -2.0f, 0.5f, 1.0f, ref::kZero},
        {b, 1, 1.5f, 0.5f, 100.0f, f.P(1, 0, 3)},
        {b, 1, -0.5f, 0.5f, 1.0f, ref::kZero},
        // x wraps within the layer, y collapsed: the row's two texels only
        {b, 27, 0.0f, 0.25f, 2.0f, lerp(f.P(2, 0, 2), f.P(0, 0, 2), 0.5f)},
        {b, 17, 0.25f, 1.5f, 2.0f, lerp(ref::kZero, f.P(0, 1, 2), 0.75f)},
    });
}

// integer coordinates and the decodes of every data type
TEST(VolumeEdgeCases, IntegerCoordinatesAndDecodes) {
    Fixture f(4, 3, 5, Dims::Volume, 24);
    Fixture a(4, 3, 5, Dims::Array, 25);
    // The four words cover the decode's landmarks: 16384 gives 0.0, 32768 gives 1.0, 0 gives -1.0
    // and 65535 gives 2.99993896484375. The texel is the volume's last one, so every axis is at
    // its largest index.
    f.image.set(3, 2, 4, 16384, 32768, 0, 65535);
    a.image.set(1, 1, 4, 16384, 32768, 0, 65535);
    a.image.set(2, 1, 0, 0x8000, 0xFFFF, 0x7FFF, 0x0000);
    auto read = [](const Fixture& fx, const char* name, unsigned v, int x, int y, int z, Tier t) {
        Coord c;
        c.i[0] = x, c.i[1] = y, c.i[2] = z, c.i[3] = INT32_MIN;
        return call(block(name), t, v, fx.rec, c);
    };
    auto readf = [](const Fixture& fx, const char* name, unsigned v, float x, float y, float z, Tier t) {
        Coord c;
        c.f[0] = x, c.f[1] = y, c.f[2] = z, c.f[3] = kNaN;
        return call(block(name), t, v, fx.rec, c);
    };
    const Bits fi = bits(ref::Pixel{0.0f, 1.0f, -1.0f, 2.99993896484375f});
    // The same four words, sign-extended for the signed read and zero-extended for the unsigned
    // one.
    const Bits ii = {16384, uint32_t(-32768), 0, uint32_t(-1)}, ui = {16384, 32768, 0, 65535};
    const Bits zero{};
    for (Tier t : host::supported_tiers()) {
        SCOPED_TRACE(host::tier_name(t));
        for (unsigned v : {0u, 1u, 2u}) {
            EXPECT_EQ(read(f, "read_3d_fi", v, 3, 2, 4, t), fi);
            EXPECT_EQ(read(f, "read_3d_ii", v, 3, 2, 4, t), ii);
            EXPECT_EQ(read(f, "read_3d_ui", v, 3, 2, 4, t), ui);
            // the layer is clamped in every mode and never makes the sample outside
            for (int layer : {4, 9, INT32_MAX}) {
                EXPECT_EQ(read(a, "read_2d_arr_fi", v, 1, 1, layer, t), fi) << v << " " << layer;
                EXPECT_EQ(read(a, "read_2d_arr_ii", v, 1, 1, layer, t), ii) << v << " " << layer;
                EXPECT_EQ(read(a, "read_2d_arr_ui", v, 1, 1, layer, t), ui) << v << " " << layer;
            }
            // Layers at or below 0 all reach layer 0, for value 0 too: the index check that value
            // leaves to the caller covers x and y only.
            for (int layer : {-3, 0, INT32_MIN})
                EXPECT_EQ(read(a, "read_2d_arr_ui", v, 2, 1, layer, t), (Bits{0x8000, 0xFFFF, 0x7FFF, 0}));
        }
        // In a volume z is an ordinary axis, so -1 and 5 on a depth of 5 are outside and give
        // zero, unlike the layers above.
        EXPECT_EQ(read(f, "read_3d_ui", 1, 1, 1, -1, t), zero);
        EXPECT_EQ(read(f, "read_3d_ui", 1, 1, 1, 5, t), zero);
        EXPECT_EQ(read(f, "read_3d_fi", 1, 4, 0, 0, t), bits(ref::kZero));
        // Clamping turns (7, 5, -9) into (3, 2, 0), which value 0 may read directly.
        EXPECT_EQ(read(f, "read_3d_ii", 2, 7, 5, -9, t), read(f, "read_3d_ii", 0, 3, 2, 0, t));
        EXPECT_EQ(read(a, "read_2d_arr_ui", 1, 4, 1, 2, t), zero);
        EXPECT_EQ(read(a, "read_2d_arr_ui", 1, 4, 1, 9, t), zero);
        EXPECT_EQ(read(a, "read_2d_arr_fi", 2, INT32_MAX, 1, 4, t), read(a, "read_2d_arr_fi", 0, 3, 1, 4, t));
        EXPECT_EQ(read(a, "read_2d_arr_ii", 2, -5, 7, 2, t), read(a, "read_2d_arr_ii", 0, 0, 2, 2, t));
        // integer data through float coordinates: the stored words, no bias
        for (unsigned v : kNearestValues) {
            const bool norm = ref::Rules::of(v).normalized;
            // The centre of texel (2, 1), which normalized values reach as 0.625 and 0.5. Lying
            // inside the image, it is the same texel under every address mode.
            const float x = norm ? 2.5f / 4 : 2.5f, y = norm ? 1.5f / 3 : 1.5f;
            EXPECT_EQ(readf(a, "read_2d_arr_if", v, x, y, 0.0f, t), (Bits{uint32_t(-32768), uint32_t(-1), 32767, 0}));
            EXPECT_EQ(readf(a, "read_2d_arr_uf", v, x, y, -0.6f, t), (Bits{0x8000, 0xFFFF, 0x7FFF, 0}));
            EXPECT_EQ(readf(a, "read_2d_arr_uf", v, x, y, -kInf, t), (Bits{0x8000, 0xFFFF, 0x7FFF, 0}));
            // Moves to texel (1, 1), whose known words are in layer 4. The layers tried all end
            // there: 3.5 rounds to the even 4, and 7, infinity and NaN clamp to the last layer.
            const float x1 = norm ? 1.5f / 4 : 1.5f;
            for (float z : {3.5f, 7.0f, kInf, kNaN}) EXPECT_EQ(readf(a, "read_2d_arr_uf", v, x1, y, z, t), ui) << z;
            EXPECT_EQ(readf(f, "read_3d_if", v, norm ? 3.5f / 4 : 3.5f, norm ? 2.5f / 3 : 2.5f, norm ? 4.5f / 5 : 4.5f, t),
                      ii);
        }
        EXPECT_EQ(readf(a, "read_2d_arr_uf", 1, 4.0f, 1.5f, 4.0f, t), zero);
        EXPECT_EQ(readf(f, "read_3d_uf", 1, 0.5f, 0.5f, 5.0f, t), zero);
        EXPECT_EQ(readf(f, "read_3d_if", 1, kNaN, 0.5f, 0.5f, t), zero);
    }
}

// A clamp-to-border sample outside the image loads nothing: the record's
// data points at inaccessible memory.
TEST(VolumeEdgeCases, BorderSamplesLoadNothing) {
    host::ConstantBlocks k;
    host::Image img(3, 2, 4, 0, 0, host::Guard::Before);
    const long page = sysconf(_SC_PAGESIZE);
    ImageRecord vol = host::record_3d(img, k), arr = host::record_2d_array(img, k);
    // The packed image takes 3 * 2 * 4 * 8 = 192 bytes, less than a page, so even an in-range
    // texel offset from this pointer stays in the page before the image and faults on load.
    vol.data = arr.data = img.data() - page;
    struct Outside {
        const char* block;
        unsigned v;
        float x, y, z;
        // Set where a linear read meets a NaN coordinate and no other axis is wholly outside. The
        // result is then NaN, and it too must come about without touching the image.
        bool nan;
    };
    const Outside cases[] = {
        {"read_3d_ff", 1, 0.5f, 0.5f, 4.0f, false},   {"read_3d_ff", 1, kNaN, 0.5f, 0.5f, false},
        {"read_3d_ff", 9, 0.5f, 0.5f, 1.0f, false},   {"read_3d_ff", 17, -3.0f, 0.5f, 0.5f, false},
        {"read_3d_ff", 17, kInf, 1.0f, 1.0f, false},  {"read_3d_ff", 17, 1.0f, 1.0f, -kInf, false},
        {"read_3d_ff", 17, kNaN, 0.5f, 0.5f, true},   {"read_3d_ff", 17, kNaN, 1.0f, 1.0f, true},
        {"read_3d_ff", 17, kNaN, -5.0f, 1.0f, false}, {"read_3d_ff", 25, 0.5f, 0.5f, -1.0f, false},
        {"read_3d_if", 1, 0.5f, 0.5f, -0.5f, false},  {"read_3d_uf", 9, 0.5f, 1.0f, 0.5f, false},
        {"read_2d_arr_ff", 1, -0.5f, 0.5f, 1.0f, false}, {"read_2d_arr_ff", 17, -2.0f, 0.5f, 1.0f, false},
        {"read_2d_arr_ff", 17, 0.5f, 3.0f, kNaN, false}, {"read_2d_arr_ff", 25, 0.5f, kNaN, 1.0f, true},
        {"read_2d_arr_if", 1, 3.0f, 0.5f, 1.0f, false},  {"read_2d_arr_uf", 9, kInf, 0.5f, 1.0f, false},
    };
    for (const Outside& o : cases) {
        const Block& b = block(o.block);
        const ImageRecord& rec = b.dims == Dims::Volume ? vol : arr;
        Coord c;
        c.f[0] = o.x, c.f[1] = o.y, c.f[2] = o.z;
        const bool floats = b.data == DataType::Float;
        // NaN is tested first as it overrides the zero result; otherwise float and integer reads
        // each expect their own form of zero.
        const Bits want = o.nan ? bits(kNaNPixel) : floats ? bits(ref::kZero) : Bits{};
        for (Tier t : host::supported_tiers()) EXPECT_TRUE(same(call(b, t, o.v, rec, c), want, floats))
            << describe(b, o.v, t, rec, c);
    }
    // Each coordinate leaves the image on x, y or, for a volume, z, mostly by a single step. The
    // layer of 9 in one array case would be clamped, so its y of -1 is what makes it a border
    // sample.
    const std::pair<const char*, std::array<int32_t, 3>> int_cases[] = {
        {"read_3d_fi", {-1, 0, 0}}, {"read_3d_ii", {0, 2, 0}}, {"read_3d_ui", {0, 0, 4}},
        {"read_2d_arr_fi", {3, 0, 1}}, {"read_2d_arr_ii", {0, -1, 9}}, {"read_2d_arr_ui", {INT32_MIN, 0, 0}}};
    for (const auto& [name, xyz] : int_cases) {
        const Block& b = block(name);
        Coord c;
        for (int a = 0; a < 3; ++a) c.i[a] = xyz[a];
        for (Tier t : host::supported_tiers())
            EXPECT_TRUE(same(call(b, t, 1, b.dims == Dims::Volume ? vol : arr, c), Bits{}, false))
                << describe(b, 1, t, vol, c);
    }
}

}  // namespace
