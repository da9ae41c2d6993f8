// A host compiled by clang calls the GCC-built library through the public
// header exactly as a GCC-compiled host does: tests/abi/calls.c is compiled
// by both compilers (prefixes gcc_ and clang_), and every signature kind is
// called through both builds on identical inputs, for every tier this
// processor runs.  Outputs, return values and image memory must agree byte
// for byte.
//
// Each signature kind is one test case, listed in kKinds at the end.  A kind
// whose entries are not built yet has built = false (its slots hold
// placeholders that trap): once its entries land, set it to true.  To add a
// kind, add its caller to tests/abi/calls.h and calls.c (calls_avx.c when it
// takes 256-bit vectors), a function here that runs each slot through
// `compare`, and its line in kKinds.
#include "tovan_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#define ABI_PREFIX gcc_
#include "abi/calls.h"
#undef ABI_PREFIX
#define ABI_PREFIX clang_
#include "abi/calls.h"
#undef ABI_PREFIX
}

namespace {

using host::Layout;
using host::Tier;

// The callers of one compiler.
struct Callers {
    const char* compiler;
    decltype(&gcc_read_ff) read_ff;
    decltype(&gcc_read_fi) read_fi;
    decltype(&gcc_read_int_fi) read_int_fi;
    decltype(&gcc_read_int_ff) read_int_ff;
    decltype(&gcc_read4) read4;
    decltype(&gcc_read4_3d) read4_3d;
    decltype(&gcc_read8_avx) read8_avx;
    decltype(&gcc_read8_sse) read8_sse;
    decltype(&gcc_span_read) span_read;
    decltype(&gcc_span_read_transposed) span_read_transposed;
    decltype(&gcc_write_f) write_f;
    decltype(&gcc_write_int) write_int;
    decltype(&gcc_write4) write4;
    decltype(&gcc_write8_avx) write8_avx;
    decltype(&gcc_write8_sse) write8_sse;
    decltype(&gcc_span_write) span_write;
    decltype(&gcc_span_write_transposed) span_write_transposed;
    decltype(&gcc_span_write8) span_write8;
    decltype(&gcc_convert_pixel) convert_pixel;
};

#define ABI_CALLERS(p)                                                                                         \
    Callers {                                                                                                  \
        #p, p##read_ff, p##read_fi, p##read_int_fi, p##read_int_ff, p##read4, p##read4_3d, p##read8_avx,       \
            p##read8_sse, p##span_read, p##span_read_transposed, p##write_f, p##write_int, p##write4,          \
            p##write8_avx, p##write8_sse, p##span_write, p##span_write_transposed, p##span_write8,             \
            p##convert_pixel                                                                                   \
    }
const Callers kGcc = ABI_CALLERS(gcc_);
const Callers kClang = ABI_CALLERS(clang_);

enum class Dims { D2, D3, Array };

// One call's world: an image with random pixels and its record.  Every
// instance is identical, so two runs can be compared byte for byte.
struct World {
    host::ConstantBlocks blocks;
    host::Image image{9, 8, 8};
    ImageRecord record;
    explicit World(Dims d) {
        image.randomize(20240607);
        record = d == Dims::D2 ? host::record_2d(image, blocks)
                 : d == Dims::D3 ? host::record_3d(image, blocks)
                                 : host::record_2d_array(image, blocks);
    }
    std::vector<unsigned char> pixels() const {
        return std::vector<unsigned char>(image.data(), image.data() + image.span_bytes());
    }
};

// Caller-side memory: result areas, pre-filled with a canary byte.
constexpr unsigned char kCanary = 0xA5;
struct alignas(32) Out {
    float f[4][40];
    int32_t ret;
    Out() { std::memset(this, kCanary, sizeof *this); }
    const unsigned char* bytes() const { return reinterpret_cast<const unsigned char*>(this); }
};

// The entry under test: a slot of a loaded table.
struct Entry {
    const tovan_entry* table;
    int slot;
    bool avx;  // AVX10 tier: eight-wide arguments are 256-bit vectors, not Float8
};

// One call through one compiler's callers into the result area.
using Call = std::function<void(const Callers&, const Entry&, const ImageRecord*, Out&)>;

const host::Library& lib() {
    static const host::Library l;
    return l;
}

// Runs `call` through both compilers' callers for every supported tier and
// compares the results, the return value and the image afterwards.
void compare(Layout layout, std::vector<int> slots, Dims dims, const Call& call) {
    for (Tier t : host::supported_tiers()) {
        for (int slot : slots) {
            const Entry e{lib().table(layout, t), slot, t == Tier::AVX10};
            SCOPED_TRACE(std::string(host::Library::symbol(layout, t)) + "[" + std::to_string(slot) + "]");
            World wg(dims), wc(dims);
            const std::vector<unsigned char> before = wg.pixels();
            Out og, oc;
            call(kGcc, e, &wg.record, og);
            call(kClang, e, &wc.record, oc);
            EXPECT_EQ(std::memcmp(og.bytes(), oc.bytes(), sizeof(Out)), 0) << "results differ";
            EXPECT_TRUE(wg.pixels() == wc.pixels()) << "image memory differs";
            // the call did something that the comparison could see
            const Out untouched;
            EXPECT_TRUE(std::memcmp(og.bytes(), untouched.bytes(), sizeof(Out)) != 0 || wg.pixels() != before);
        }
    }
}

// Slots of the valid values of a block that starts at `base`.
std::vector<int> block(int base, std::initializer_list<int> values) {
    std::vector<int> s;
    for (int v : values) s.push_back(base + v);
    return s;
}
const std::initializer_list<int> kFloatValues = {0, 1, 2, 8, 9, 10, 11, 12, 16, 17, 18, 24, 25, 26, 27, 28};
const std::initializer_list<int> kIntCoordValues = {0, 1, 2};
const std::initializer_list<int> kIntDataValues = {0, 1, 2, 8, 9, 10, 11, 12};

// Coordinates inside an 8-texel extent whether read as texels or as
// normalized units (and at least half a texel from every edge).
const float kCoordX[8] = {0.55f, 0.6f, 0.7f, 0.9f, 0.62f, 0.58f, 0.81f, 0.66f};
const float kCoordY[8] = {0.6f, 0.75f, 0.58f, 0.66f, 0.9f, 0.7f, 0.57f, 0.85f};
const float kCoordZ[8] = {0.6f, 0.8f, 0.7f, 0.65f, 0.62f, 0.77f, 0.59f, 0.88f};
const float kCoord[4] = {0.6f, 0.75f, 0.7f, 0.0f};
const int32_t kIntCoord[4] = {2, 3, 1, 0};
const int32_t kPosition[4] = {1, 2, 3, 0};  // x + 7 still inside the 9-pixel rows

// colours in and beyond the channel range
alignas(16) const float kColours[32] = {
    0.0f,   1.0f,  -1.0f, 3.0f, 0.5f,  0.25f, 2.0f,  -0.5f, 1.5f, -0.75f, 0.125f, 2.75f, -0.25f, 0.9f, 1.1f, 0.3f,
    2.2f, 0.01f, -0.9f, 1.75f, 0.6f, 2.9f, -2.0f, 0.45f, 1.0f, 0.33f, 0.66f, 0.99f, 2.5f, -0.1f, 0.05f, 1.25f};
const int32_t kIntColour[4] = {40000, -40000, -1, 7};

// ---- single-pixel reads -------------------------------------------------------

void read_float_coord_float_data() {
    // the 2D block and the four 1D reads of their own
    std::vector<int> slots = block(TOVAN_T_READ_2D_FF, kFloatValues);
    for (int base : {TOVAN_T_READ_1D_FF, TOVAN_T_READ_1D_ARR_FF})
        for (int s : block(base, {17, 25})) slots.push_back(s);
    compare(Layout::Transposed, slots, Dims::D2,
            [](const Callers& c, const Entry& e, const ImageRecord* r, Out& o) {
                c.read_ff(e.table, e.slot, r, kCoord, o.f[0]);
            });
}

void read_int_coord_float_data() {
    compare(Layout::Transposed, block(TOVAN_T_READ_2D_FI, kIntCoordValues), Dims::D2,
            [](const Callers& c, const Entry& e, const ImageRecord* r, Out& o) {
                c.read_fi(e.table, e.slot, r, kIntCoord, o.f[0]);
            });
}

void read_int_coord_int_data() {
    std::vector<int> slots = block(TOVAN_T_READ_2D_II, kIntCoordValues);
    for (int s : block(TOVAN_T_READ_2D_UI, kIntCoordValues)) slots.push_back(s);
    compare(Layout::Transposed, slots, Dims::D2,
            [](const Callers& c, const Entry& e, const ImageRecord* r, Out& o) {
                c.read_int_fi(e.table, e.slot, r, kIntCoord, reinterpret_cast<int32_t*>(o.f[0]));
            });
}

void read_float_coord_int_data() {
    std::vector<int> slots = block(TOVAN_T_READ_2D_IF, kIntDataValues);
    for (int s : block(TOVAN_T_READ_2D_UF, kIntDataValues)) slots.push_back(s);
    compare(Layout::Transposed, slots, Dims::D2,
            [](const Callers& c, const Entry& e, const ImageRecord* r, Out& o) {
                c.read_int_ff(e.table, e.slot, r, kCoord, reinterpret_cast<int32_t*>(o.f[0]));
            });
}

// 3D images and image arrays: float data through both coordinate kinds,
// integer data through float coordinates
TEST(Abi, ReadVolumesAndArrays) {
    for (auto [base, dims] : {std::pair{TOVAN_T_READ_3D_FF, Dims::D3}, std::pair{TOVAN_T_READ_2D_ARR_FF, Dims::Array}})
        compare(Layout::Transposed, block(base, kFloatValues), dims,
                [](const Callers& c, const Entry& e, const ImageRecord* r, Out& o) {
                    c.read_ff(e.table, e.slot, r, kCoord, o.f[0]);
                });
    for (auto [base, dims] : {std::pair{TOVAN_T_READ_3D_FI, Dims::D3}, std::pair{TOVAN_T_READ_2D_ARR_FI, Dims::Array}})
        compare(Layout::Transposed, block(base, kIntCoordValues), dims,
                [](const Callers& c, const Entry& e, const ImageRecord* r, Out& o) {
                    c.read_fi(e.table, e.slot, r, kIntCoord, o.f[0]);
                });
    for (auto [base, dims] : {std::pair{TOVAN_T_READ_3D_UF, Dims::D3}, std::pair{TOVAN_T_READ_2D_ARR_IF, Dims::Array}})
        compare(Layout::Transposed, block(base, kIntDataValues), dims,
                [](const Callers& c, const Entry& e, const ImageRecord* r, Out& o) {
                    c.read_int_ff(e.table, e.slot, r, kCoord, reinterpret_cast<int32_t*>(o.f[0]));
                });
}

// ---- four- and eight-wide reads (results through a hidden pointer) ---------------

void read4() {
    for (auto [layout, base] : {std::pair{Layout::Plain, TOVAN_PLAIN_READ4_2D_FF},
                                std::pair{Layout::Transposed, TOVAN_T_READ4_2D_FF}})
        compare(layout, block(base, kFloatValues), Dims::D2,
                [](const Callers& c, const Entry& e, const ImageRecord* r, Out& o) {
                    c.read4(e.table, e.slot, r, kCoordX, kCoordY, o.f[0]);
                });
}

void read4_3d() {
    for (auto [layout, base] : {std::pair{Layout::Plain, TOVAN_PLAIN_READ4_3D_FF},
                                std::pair{Layout::Transposed, TOVAN_T_READ4_3D_FF}})
        compare(layout, block(base, kFloatValues), Dims::D3,
                [](const Callers& c, const Entry& e, const ImageRecord* r, Out& o) {
                    c.read4_3d(e.table, e.slot, r, kCoordX, kCoordY, kCoordZ, o.f[0]);
                });
}

// AVX10 takes 256-bit vectors, the SSE tiers Float8 structs by value.
void call_read8(const Callers& c, const Entry& e, const ImageRecord* r, Out& o) {
    (e.avx ? c.read8_avx : c.read8_sse)(e.table, e.slot, r, kCoordX, kCoordY, o.f[0]);
}

void read8() {
    for (auto [layout, base] : {std::pair{Layout::Plain, TOVAN_PLAIN_READ8_2D_FF},
                                std::pair{Layout::Transposed, TOVAN_T_READ8_2D_FF}})
        compare(layout, block(base, kFloatValues), Dims::D2, call_read8);
}

// ---- span reads ---------------------------------------------------------------------

const float kOrigin[4] = {0.55f, 0.6f, 0.0f, 0.0f};
const float kStep[4] = {0.04f, 0.03f, 0.0f, 0.0f};

void span_read() {
    compare(Layout::Plain, block(TOVAN_PLAIN_READ_ARRAY_2D_FF, kFloatValues), Dims::D2,
            [](const Callers& c, const Entry& e, const ImageRecord* r, Out& o) {
                o.ret = c.span_read(e.table, e.slot, r, 1, 7, o.f[0], kOrigin, kStep);
            });
    compare(Layout::Transposed, block(TOVAN_T_READ_ARRAY_2D_FF, kFloatValues), Dims::D2,
            [](const Callers& c, const Entry& e, const ImageRecord* r, Out& o) {
                o.ret = c.span_read_transposed(e.table, e.slot, r, 1, 7, o.f[0], o.f[1], o.f[2], o.f[3], kOrigin,
                                               kStep);
            });
}

// ---- writes -------------------------------------------------------------------------

void write_single_pixel() {
    for (auto [slot, dims] : {std::pair{TOVAN_T_WRITE_2D_FI, Dims::D2}, std::pair{TOVAN_T_WRITE_3D_FI, Dims::D3}})
        compare(Layout::Transposed, {slot}, dims,
                [](const Callers& c, const Entry& e, const ImageRecord* r, Out&) {
                    c.write_f(e.table, e.slot, r, kColours, kPosition);
                });
    for (auto [slot, dims] : {std::pair{TOVAN_T_WRITE_2D_II, Dims::D2}, std::pair{TOVAN_T_WRITE_3D_II, Dims::D3},
                              std::pair{TOVAN_T_WRITE_2D_UI, Dims::D2}, std::pair{TOVAN_T_WRITE_3D_UI, Dims::D3}})
        compare(Layout::Transposed, {slot}, dims,
                [](const Callers& c, const Entry& e, const ImageRecord* r, Out&) {
                    c.write_int(e.table, e.slot, r, kIntColour, kPosition);
                });
}

void convert_pixel() {
    compare(Layout::Transposed, {TOVAN_T_CONVERT_PIXEL}, Dims::D2,
            [](const Callers& c, const Entry& e, const ImageRecord*, Out& o) {
                c.convert_pixel(e.table, e.slot, kColours + 4, o.f[0]);
            });
}

void write4() {
    for (auto [layout, slot] : {std::pair{Layout::Plain, TOVAN_PLAIN_WRITE4_2D_FI},
                                std::pair{Layout::Transposed, TOVAN_T_WRITE4_2D_FI}})
        compare(layout, {slot}, Dims::D2, [](const Callers& c, const Entry& e, const ImageRecord* r, Out&) {
            c.write4(e.table, e.slot, r, kColours, kPosition);
        });
}

void call_write8(const Callers& c, const Entry& e, const ImageRecord* r, Out&) {
    (e.avx ? c.write8_avx : c.write8_sse)(e.table, e.slot, r, kColours, kPosition);
}

void write8() {
    compare(Layout::Plain, {TOVAN_PLAIN_WRITE8_2D_FI}, Dims::D2, call_write8);
    compare(Layout::Transposed, {TOVAN_T_WRITE8_2D_FI}, Dims::D2, call_write8);
}

void span_write() {
    alignas(16) static float src[4][8];
    for (int i = 0; i < 32; ++i) src[i % 4][i / 4] = kColours[i];
    // start at x = 1 (not 16-byte aligned), then a group of four, then the rest
    compare(Layout::Plain, {TOVAN_PLAIN_WRITE_ARRAY_2D_FI}, Dims::D2,
            [](const Callers& c, const Entry& e, const ImageRecord* r, Out& o) {
                o.ret = c.span_write(e.table, e.slot, r, 1, 2, 7, kColours);
            });
    compare(Layout::Transposed, {TOVAN_T_WRITE_ARRAY_2D_FI}, Dims::D2,
            [](const Callers& c, const Entry& e, const ImageRecord* r, Out& o) {
                o.ret = c.span_write_transposed(e.table, e.slot, r, 1, 2, 7, src[0], src[1], src[2], src[3]);
            });
    compare(Layout::Transposed, {TOVAN_T_WRITE8_ARRAY_2D_FI}, Dims::D2,
            [](const Callers& c, const Entry& e, const ImageRecord*, Out& o) {
                o.ret = c.span_write8(e.table, e.slot);
            });
}

// ---- the kinds ----------------------------------------------------------------------

// Every signature kind.  A kind whose entries are still placeholders (which
// trap) has built = false and is not registered as a test.
struct Kind {
    const char* name;
    bool built;
    void (*run)();
};
const Kind kKinds[] = {
    {"ReadFloatCoordFloatData", true, read_float_coord_float_data},
    {"ReadIntCoordFloatData", true, read_int_coord_float_data},
    {"ReadIntCoordIntData", true, read_int_coord_int_data},
    {"ReadFloatCoordIntData", true, read_float_coord_int_data},
    {"Read4", true, read4},
    {"Read4ThreeD", true, read4_3d},
    {"Read8", true, read8},
    {"SpanRead", true, span_read},
    {"WriteSinglePixel", true, write_single_pixel},
    {"ConvertPixel", true, convert_pixel},
    {"Write4", true, write4},
    {"Write8", true, write8},
    {"SpanWrite", true, span_write},
};

class Abi : public testing::TestWithParam<Kind> {};

TEST_P(Abi, SameBytesThroughGccAndClangCallers) { GetParam().run(); }

std::vector<Kind> built_kinds() {
    std::vector<Kind> out;
    for (const Kind& k : kKinds)
        if (k.built) out.push_back(k);
    return out;
}

INSTANTIATE_TEST_SUITE_P(Kinds, Abi, testing::ValuesIn(built_kinds()),
                         [](const testing::TestParamInfo<Kind>& p) { return std::string(p.param.name); });

}  // namespace
