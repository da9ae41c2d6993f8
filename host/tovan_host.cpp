/*
 * Prepares all that a plug-in entry needs and fetches the entry itself. CPUID and the saved
 * register state decide which tiers can run, and a tier together with a layout selects one
 * exported table of function pointers. Image and ConstantBlocks own the memory, while the records
 * built from them only borrow pointers, so both must outlive each record. SpanBuffer owns span
 * destinations, with canaries or inaccessible pages around them to reveal stray writes. read_span
 * joins these parts: the buffer's layout picks the table and the sampler value picks the slot.
 */
#include "tovan_host.h"

#include <cpuid.h>
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>

#ifndef TOVAN_LIBRARY_PATH
// Used when the build defines no path. A bare name without a slash makes dlopen go through its
// library search path.
#define TOVAN_LIBRARY_PATH "libtovan_rgba.so"
#endif

namespace host {

const char* tier_name(Tier t) {
    switch (t) {
    case Tier::SSE3: return "SSE3";
    case Tier::SSE41: return "SSE41";
    case Tier::AVX10: return "AVX10";
    }
    return "?";
}

// The match is exact, including case, and *out keeps its old value when nothing matches.
bool tier_from_name(const std::string& name, Tier* out) {
    for (Tier t : {Tier::SSE3, Tier::SSE41, Tier::AVX10})
        if (name == tier_name(t)) { *out = t; return true; }
    return false;
}

// Tiers are pushed in ascending order, and best_tier relies on that by taking the last one. The
// list is empty when CPUID leaf 1 is unavailable or SSE2 is absent.
std::vector<Tier> supported_tiers() {
    std::vector<Tier> tiers;
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return tiers;
    const bool sse2 = d & (1u << 26);
    const bool ssse3 = c & (1u << 9), sse41 = c & (1u << 19);
    const bool osxsave = c & (1u << 27), avx = c & (1u << 28);
    // The lowest tier depends on the SSE2 bit alone; the next one also asks for SSSE3 and SSE4.1.
    if (sse2) tiers.push_back(Tier::SSE3);
    if (sse2 && ssse3 && sse41) tiers.push_back(Tier::SSE41);
    if (sse2 && ssse3 && sse41 && osxsave && avx) {
        // the operating system must save the XMM and YMM state
        unsigned lo, hi;
        // xgetbv raises an invalid-opcode fault unless the system has enabled it, hence the
        // osxsave test first. Bits 1 and 2 of the result stand for XMM and YMM state: a low word
        // of 7 passes the mask 6, while 3 has no YMM bit and fails.
        __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        if ((lo & 6u) == 6u) tiers.push_back(Tier::AVX10);
    }
    return tiers;
}

Tier best_tier() {
    std::vector<Tier> tiers = supported_tiers();
    if (tiers.empty()) throw std::runtime_error("this processor has no SSE2");
    // A tier named in the environment is an order, not a hint: an unknown or unsupported name
    // throws instead of falling back to another tier.
    if (const char* name = std::getenv("TOVAN_TIER")) {
        Tier t;
        if (!tier_from_name(name, &t)) throw std::runtime_error(std::string("unknown tier ") + name);
        for (Tier s : tiers) if (s == t) return t;
        throw std::runtime_error(std::string("tier not supported here: ") + name);
    }
    return tiers.back();
}

// ---- constant blocks --------------------------------------------------------

static void put(unsigned char* at, uint32_t l0, uint32_t l1, uint32_t l2, uint32_t l3) {
    uint32_t v[4] = {l0, l1, l2, l3};
    std::memcpy(at, v, 16);
}
static void put(unsigned char* at, uint32_t lane) { put(at, lane, lane, lane, lane); }
// Copies the bit pattern without converting the value, so 1.0f becomes 0x3F800000.
static uint32_t bits(float f) { uint32_t u; std::memcpy(&u, &f, 4); return u; }

// The background fill has to come first, since the puts then overwrite just the defined entries.
// With poison, each remaining 32-bit lane is all ones, which reads as a NaN.
ConstantBlocks::ConstantBlocks(float integral_limit, bool poison) {
    std::memset(storage_a_, poison ? 0xFF : 0, sizeof storage_a_);
    std::memset(storage_b_, poison ? 0xFF : 0, sizeof storage_b_);
    a_ = storage_a_;
    // Block b starts one vector into its storage, so the 16 bytes before b_ also belong to the
    // object, and b_ keeps the 16-byte alignment.
    b_ = storage_b_ + 16;
    put(a_ + TOVAN_CA_HALF, TOVAN_VALUE_HALF);
    put(a_ + TOVAN_CA_ONE, TOVAN_VALUE_ONE);
    put(a_ + TOVAN_CA_INTEGRAL_LIMIT, bits(integral_limit));
    put(a_ + TOVAN_CA_LANE_INDICES, 0, 1, 2, 3);
    put(a_ + TOVAN_CA_HIGH_WORD_MASK, TOVAN_VALUE_HIGH_WORD_MASK);
    put(a_ + TOVAN_CA_FOUR, TOVAN_VALUE_FOUR);
    put(b_ + TOVAN_CB_MINUS_ONE, TOVAN_VALUE_MINUS_ONE);
    put(b_ + TOVAN_CB_LOW_WORD_MASK, TOVAN_VALUE_LOW_WORD_MASK);
    put(b_ + TOVAN_CB_HALF_RANGE_BIAS, TOVAN_VALUE_HALF_RANGE_BIAS);
    put(b_ + TOVAN_CB_WORD_SIGN_FLIP, TOVAN_VALUE_WORD_SIGN_FLIP);
    put(b_ + TOVAN_CB_ABS_MASK, TOVAN_VALUE_ABS_MASK);
}
// Records hold pointers to the blocks, so a change made here or through set_a and set_b also
// reaches records built earlier.
void ConstantBlocks::set_integral_limit(float t) { put(a_ + TOVAN_CA_INTEGRAL_LIMIT, bits(t)); }
void ConstantBlocks::set_a(int offset, uint32_t lane) { put(a_ + offset, lane); }
void ConstantBlocks::set_b(int offset, uint32_t lane) { put(b_ + offset, lane); }

// ---- images -------------------------------------------------------------------

Image::Image(int width, int height, int depth, int64_t row_pitch, int64_t slice_pitch, Guard guard,
             uint16_t fill)
    : width_(width), height_(height), depth_(depth) {
    row_pitch_ = row_pitch ? row_pitch : int64_t(width) * 8;
    // Needs the resolved row_pitch_, not the argument, which may be 0. The span computed next
    // leaves out padding after the last row: a 4 x 2 image with a row pitch of 40 spans 40 + 32 =
    // 72 bytes.
    slice_pitch_ = slice_pitch ? slice_pitch : row_pitch_ * height;
    // from pixel (0,0,0) to the byte after the last pixel
    span_ = size_t(slice_pitch_) * (depth - 1) + size_t(row_pitch_) * (height - 1) + size_t(width) * 8;
    if (guard == Guard::None) {
        heap_.assign(span_ + 32, 0);
        // keep pixel memory 16-byte aligned
        uintptr_t p = reinterpret_cast<uintptr_t>(heap_.data());
        // Moves up to the next multiple of 16: an address ending in 8 advances by 8, an aligned
        // one by (16 - 0) & 15 = 0. The 32 extra bytes allocated above cover the shift.
        data_ = heap_.data() + ((16 - (p & 15)) & 15);
    } else {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        // Rounds up to whole pages, as protection works per page: with 4096-byte pages a span of
        // 64 takes one page, and the mapping three, counting the guard page on each side.
        const size_t body = (span_ + page - 1) / page * page;
        map_bytes_ = body + 2 * page;
        map_ = mmap(nullptr, map_bytes_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map_ == MAP_FAILED) throw std::runtime_error("mmap failed");
        unsigned char* base = static_cast<unsigned char*>(map_) + page;
        // The mapping starts out wholly inaccessible and only the body is opened, which leaves the
        // two outer pages as guards.
        if (mprotect(base, body, PROT_READ | PROT_WRITE) != 0) throw std::runtime_error("mprotect failed");
        // Guard::After pushes the pixels against the end of the body, so the start depends on the
        // span: 64 bytes in a 4096-byte body begin at offset 4032. A span of 8 bytes therefore
        // leaves data_ aligned to 8 but not to 16.
        data_ = guard == Guard::Before ? base : base + (body - span_);
    }
    for (size_t i = 0; i < span_ / 2; ++i) reinterpret_cast<uint16_t*>(data_)[i] = fill;
}

Image::~Image() {
    if (map_) munmap(map_, map_bytes_);
}

// Coordinates are not checked against the size. In a tight image four pixels wide, pixel (2, 1)
// lies at byte 32 + 16 = 48.
uint16_t* Image::pixel(int x, int y, int z) const {
    return reinterpret_cast<uint16_t*>(data_ + z * slice_pitch_ + y * row_pitch_ + int64_t(x) * 8);
}

void Image::set(int x, int y, int z, uint16_t r, uint16_t g, uint16_t b, uint16_t a) {
    uint16_t* p = pixel(x, y, z);
    p[0] = r; p[1] = g; p[2] = b; p[3] = a;
}

// The same seed gives the same pixels for the same dimensions. About one word in eight is drawn
// from the special list, and padding between rows keeps its fill.
void Image::randomize(uint32_t seed) {
    std::mt19937 rng(seed);
    static const uint16_t special[] = {0, 16384, 32768, 65535};
    for (int z = 0; z < depth_; ++z)
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) {
                uint16_t* p = pixel(x, y, z);
                for (int c = 0; c < 4; ++c)
                    p[c] = (rng() % 8 == 0) ? special[rng() % 4] : uint16_t(rng());
            }
}

// ---- records --------------------------------------------------------------------

static ImageRecord base_record(const Image& img, const ConstantBlocks& k, int axes) {
    ImageRecord r;
    std::memset(&r, 0, sizeof r);
    const int ext[3] = {img.width(), img.height(), img.depth()};
    for (int i = 0; i < 3; ++i) {
        // Axes beyond the requested count collapse to a single index: a 4 x 2 image with two axes
        // gives max_index {3, 1, 0, 0} and size {4, 2, 1, 1}.
        r.max_index[i] = i < axes ? ext[i] - 1 : 0;
        r.size[i] = i < axes ? float(ext[i]) : 1.0f;
    }
    r.max_index[3] = 0;
    r.size[3] = 1.0f;
    r.row_pitch = img.row_pitch();
    // Without a third axis the slice pitch is 0, so a slice index adds nothing to an address.
    r.slice_pitch = axes > 2 ? img.slice_pitch() : 0;
    r.data = img.data();
    r.constants_a = k.a();
    r.constants_b = k.b();
    return r;
}

ImageRecord record_2d(const Image& img, const ConstantBlocks& k) { return base_record(img, k, 2); }
ImageRecord record_3d(const Image& img, const ConstantBlocks& k) { return base_record(img, k, 3); }
ImageRecord record_2d_array(const Image& img, const ConstantBlocks& k) { return base_record(img, k, 3); }

// Only the first row of the image is described, whatever its height. Form A also zeroes the row
// pitch, so a row index cannot move the address; form B keeps it.
ImageRecord record_1d(const Image& img, const ConstantBlocks& k, OneDForm form) {
    ImageRecord r = base_record(img, k, 2);
    r.max_index[1] = 0;
    r.size[1] = 1.0f;
    if (form == OneDForm::A) r.row_pitch = 0;
    return r;
}

ImageRecord record_1d_array(const Image& img, const ConstantBlocks& k, OneDForm form) {
    // a 1D array is stored one row per layer: the image's height is the
    // layer count, and the layers lie a row pitch apart
    ImageRecord r = base_record(img, k, 3);
    r.max_index[1] = 0;
    r.size[1] = 1.0f;
    // Replaces the depth that base_record put in lane 2. An image 16 wide and 5 high, tightly
    // packed, becomes five layers with max_index {15, 0, 4, 0} and a slice pitch of 128 bytes.
    r.max_index[2] = img.height() - 1;
    r.size[2] = float(img.height());
    r.slice_pitch = img.row_pitch();
    if (form == OneDForm::A) r.row_pitch = 0;
    return r;
}

// Must be used with a record of the same form. For form B, 0.5 is the centre of the single row,
// whose size is 1.
float one_d_lane1(OneDForm form) { return form == OneDForm::A ? 0.0f : 0.5f; }

// ---- span destinations ---------------------------------------------------------------

SpanBuffer::SpanBuffer(Layout layout, size_t count, Guard guard, unsigned shifted)
    : layout_(layout), groups_((count + 3) / 4), guard_(guard) {
    // Sized by whole groups, not by count: 5 elements make 2 groups, which is 32 floats in the
    // plain array or 8 in each plane.
    floats_ = groups_ * (layout == Layout::Plain ? 16 : 4);
    const int regions = layout == Layout::Plain ? 1 : 4;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    for (int c = 0; c < regions; ++c) {
        if (guard == Guard::None) {
            // 64-byte alignment (plus 16 bytes where shifted) after a 16-float canary run
            heap_[c].assign(floats_ + 2 * kCanaryFloats + 16 + 4, 0.0f);
            const uintptr_t p = reinterpret_cast<uintptr_t>(heap_[c].data() + kCanaryFloats);
            // The allocation covers two canary runs, up to 15 floats of alignment and the 4-float
            // shift. If p is 16 past a 64-byte boundary, 48 bytes or 12 floats are skipped.
            region_[c] = heap_[c].data() + kCanaryFloats + ((64 - (p & 63)) & 63) / 4 + ((shifted >> c) & 1) * 4;
        } else {
            const size_t bytes = (floats_ + kCanaryFloats) * sizeof(float);
            const size_t body = (bytes + page - 1) / page * page;
            map_bytes_ = body + 2 * page;
            map_[c] = mmap(nullptr, map_bytes_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (map_[c] == MAP_FAILED) throw std::runtime_error("mmap failed");
            unsigned char* base = static_cast<unsigned char*>(map_[c]) + page;
            if (mprotect(base, body, PROT_READ | PROT_WRITE) != 0) throw std::runtime_error("mprotect failed");
            // Ending at the page boundary still gives 16-byte alignment, because floats_ is a
            // multiple of four. The spare canary run in the body lies on the side away from the
            // tested guard page.
            region_[c] = guard == Guard::Before ? reinterpret_cast<float*>(base)
                                                : reinterpret_cast<float*>(base + body) - floats_;
        }
    }
    // Has to follow the loop, since it writes the canaries through region_ as well as clearing the
    // elements.
    clear(0);
}

SpanBuffer::~SpanBuffer() {
    for (void* m : map_)
        if (m) munmap(m, map_bytes_);
}

// Also rewrites the canaries, which erases signs of earlier stray writes, so call canaries_intact
// before clearing again. The word is copied as bits, so a NaN pattern arrives unchanged.
void SpanBuffer::clear(uint32_t word) {
    const int regions = layout_ == Layout::Plain ? 1 : 4;
    for (int c = 0; c < regions; ++c) {
        float* r = region_[c];
        // No canary goes on the side that borders an inaccessible page: touching it would fault.
        const bool before = guard_ != Guard::Before, after = guard_ != Guard::After;
        for (size_t i = 0; i < kCanaryFloats; ++i) {
            if (before) std::memcpy(r - kCanaryFloats + i, &kCanary, 4);
            if (after) std::memcpy(r + floats_ + i, &kCanary, 4);
        }
        for (size_t i = 0; i < floats_; ++i) std::memcpy(r + i, &word, 4);
    }
}

bool SpanBuffer::canaries_intact() const {
    const int regions = layout_ == Layout::Plain ? 1 : 4;
    for (int c = 0; c < regions; ++c) {
        const float* r = region_[c];
        for (size_t i = 0; i < kCanaryFloats; ++i) {
            // Both start out as the expected value, so a side without canaries passes the
            // comparison unread.
            uint32_t a = kCanary, b = kCanary;
            if (guard_ != Guard::Before) std::memcpy(&a, r - kCanaryFloats + i, 4);
            if (guard_ != Guard::After) std::memcpy(&b, r + floats_ + i, 4);
            if (a != kCanary || b != kCanary) return false;
        }
    }
    return true;
}

// Hides the layout from the caller: channel 1 of element 3 is float 13 of the plain array, or
// float 3 of plane 1.
void SpanBuffer::element(size_t i, float out[4]) const {
    for (int c = 0; c < 4; ++c) out[c] = layout_ == Layout::Plain ? region_[0][4 * i + c] : region_[c][i];
}

int32_t read_span(const Library& lib, Tier tier, unsigned sampler, const ImageRecord& image, int32_t start,
                  size_t count, float ox, float oy, float dx, float dy, SpanBuffer& out) {
    // the caller passes 0.0 in lanes 2 and 3 of origin and step
    const __m128 origin = _mm_setr_ps(ox, oy, 0.0f, 0.0f), step = _mm_setr_ps(dx, dy, 0.0f, 0.0f);
    // The layout comes from the buffer, which keeps table, function type and destination pointers
    // in agreement; the cast in entry() checks none of that.
    if (out.layout() == Layout::Plain) {
        auto fn = lib.entry<tovan_span_read_fn>(Layout::Plain, tier, TOVAN_PLAIN_READ_ARRAY_2D_FF + int(sampler));
        return fn(&image, start, count, out.rgba(), origin, step);
    }
    auto fn = lib.entry<tovan_span_read_transposed_fn>(Layout::Transposed, tier, TOVAN_T_READ_ARRAY_2D_FF + int(sampler));
    return fn(&image, start, count, out.plane(0), out.plane(1), out.plane(2), out.plane(3), origin, step);
}

// ---- the library -------------------------------------------------------------------

std::string Library::default_path() {
    if (const char* p = std::getenv("TOVAN_LIBRARY")) return p;
    return TOVAN_LIBRARY_PATH;
}

Library::Library(const std::string& path) {
    const std::string p = path.empty() ? default_path() : path;
    // RTLD_NOW makes an unresolved symbol fail here and not at some later call. RTLD_LOCAL keeps
    // the plug-in's symbols out of the global scope, so tables are found through handle_.
    handle_ = dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) throw std::runtime_error(std::string("cannot load ") + p + ": " + dlerror());
}

// Tables and entries obtained from this object point into the loaded library and must not be used
// afterwards.
Library::~Library() {
    if (handle_) dlclose(handle_);
}

const char* Library::symbol(Layout layout, Tier tier) {
    static const char* const names[2][3] = {
        {TOVAN_TABLE_SSE3, TOVAN_TABLE_SSE41, TOVAN_TABLE_AVX10},
        {TOVAN_TABLE_TRANSPOSED_SSE3, TOVAN_TABLE_TRANSPOSED_SSE41, TOVAN_TABLE_TRANSPOSED_AVX10}};
    // The indices are the enum values themselves, so rows must follow the order of Layout and
    // columns that of Tier.
    return names[layout == Layout::Transposed][int(tier)];
}

// Searches by name on each call, and so does entry(), so loops should fetch their function once.
// The slot later used as an index must be below slots(layout).
const tovan_entry* Library::table(Layout layout, Tier tier) const {
    void* t = dlsym(handle_, symbol(layout, tier));
    if (!t) throw std::runtime_error(std::string("missing table ") + symbol(layout, tier));
    return static_cast<const tovan_entry*>(t);
}

}  // namespace host
