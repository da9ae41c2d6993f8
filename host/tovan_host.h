// Stand-in host: what the runtime does for the plug-in.  It builds image
// records and constant blocks, places pixel memory, loads the library and
// picks a table by layout and processor tier.
#pragma once

#include "tovan_rgba.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

enum class Tier { SSE3 = 0, SSE41 = 1, AVX10 = 2 };
enum class Layout { Plain, Transposed };

const char* tier_name(Tier t);
bool tier_from_name(const std::string& name, Tier* out);
// Tiers this processor and operating system can run, lowest first.
std::vector<Tier> supported_tiers();
// The best supported tier, or the tier named by the environment variable
// TOVAN_TIER when it is set (and supported).
Tier best_tier();

// The two constant blocks.  One pair serves every image.
class ConstantBlocks {
public:
    // integral_limit: any value in [2^23, 2^31]; poison: fill every byte that
    // no entry should read with a NaN pattern.
    explicit ConstantBlocks(float integral_limit = 8388608.0f, bool poison = false);
    const void* a() const { return a_; }
    const void* b() const { return b_; }
    void set_integral_limit(float t);
    // overwrite one entry of block a or b (offset as in the header)
    void set_a(int offset, uint32_t lane_bits);
    void set_b(int offset, uint32_t lane_bits);

private:
    alignas(16) unsigned char storage_a_[TOVAN_CA_MIN_BYTES + 64];
    alignas(16) unsigned char storage_b_[16 + TOVAN_CB_MIN_BYTES_AFTER + 64];
    unsigned char* a_;
    unsigned char* b_;
};

// Pixel memory of one image (or array), optionally placed against
// inaccessible pages.
enum class Guard {
    None,   // ordinary heap memory
    After,  // the byte after the last pixel is inaccessible
    Before  // the byte before the first pixel is inaccessible
};

class Image {
public:
    // width, height, depth (or layers); row_pitch and slice_pitch in bytes, 0
    // for the tightest.  The pitch padding bytes are filled with `fill`.
    Image(int width, int height = 1, int depth = 1, int64_t row_pitch = 0, int64_t slice_pitch = 0,
          Guard guard = Guard::None, uint16_t fill = 0);
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    int depth() const { return depth_; }
    int64_t row_pitch() const { return row_pitch_; }
    int64_t slice_pitch() const { return slice_pitch_; }
    unsigned char* data() const { return data_; }
    size_t span_bytes() const { return span_; }  // first byte of pixel (0,0,0) to past the last

    uint16_t* pixel(int x, int y = 0, int z = 0) const;
    void set(int x, int y, int z, uint16_t r, uint16_t g, uint16_t b, uint16_t a);
    // fill every pixel with random words (and the special words 0, 16384,
    // 32768, 65535 now and then)
    void randomize(uint32_t seed);

private:
    int width_, height_, depth_;
    int64_t row_pitch_, slice_pitch_;
    size_t span_;
    unsigned char* data_ = nullptr;
    void* map_ = nullptr;
    size_t map_bytes_ = 0;
    std::vector<unsigned char> heap_;
};

// Records.  `size` lane 3 and `max_index` lane 3 are set to `lane3` values.
ImageRecord record_2d(const Image& img, const ConstantBlocks& k);
ImageRecord record_3d(const Image& img, const ConstantBlocks& k);
ImageRecord record_2d_array(const Image& img, const ConstantBlocks& k);  // depth = layers
// 1D image (form A: lane 1 = 0.0 and row_pitch 0; form B: lane 1 = 0.5)
enum class OneDForm { A, B };
ImageRecord record_1d(const Image& img, const ConstantBlocks& k, OneDForm form);
ImageRecord record_1d_array(const Image& img, const ConstantBlocks& k, OneDForm form);
// the y lane a host passes for a 1D form
float one_d_lane1(OneDForm form);

// The destination of a span read of `count` elements in one layout: room for
// whole groups of four, (count + 3) / 4 of them in pointer-sized arithmetic,
// each region (the plain array, or each of the four planes) 16-byte aligned.
// Guard::None puts canaries before and after every region, each region
// 64-byte aligned but for those whose bit is set in `shifted` (bit c: region
// c), which lie 16 bytes further; Guard::After ends each region at an
// inaccessible page (canaries before it), Guard::Before starts it at one
// (canaries after it).
class SpanBuffer {
public:
    SpanBuffer(Layout layout, size_t count, Guard guard = Guard::None, unsigned shifted = 0);
    ~SpanBuffer();
    SpanBuffer(const SpanBuffer&) = delete;
    SpanBuffer& operator=(const SpanBuffer&) = delete;

    Layout layout() const { return layout_; }
    size_t groups() const { return groups_; }
    float* rgba() const { return region_[0]; }          // plain layout
    float* plane(int c) const { return region_[c]; }    // transposed: R, G, B, A
    // R, G, B, A of element i (i < 4 * groups)
    void element(size_t i, float out[4]) const;
    // every canary word still holds its value
    bool canaries_intact() const;
    // fill every element with one bit pattern
    void clear(uint32_t bits);

    static constexpr size_t kCanaryFloats = 16;
    static constexpr uint32_t kCanary = 0xDEADBEEFu;

private:
    Layout layout_;
    size_t groups_;
    Guard guard_;
    size_t floats_;  // per region
    float* region_[4] = {};
    void* map_[4] = {};
    size_t map_bytes_ = 0;
    std::vector<float> heap_[4];
};

// The loaded plug-in.
class Library {
public:
    // path: the plug-in; empty for the one this build made
    explicit Library(const std::string& path = std::string());
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    const tovan_entry* table(Layout layout, Tier tier) const;
    template <class Fn>
    Fn entry(Layout layout, Tier tier, int slot) const {
        return reinterpret_cast<Fn>(table(layout, tier)[slot]);
    }
    static int slots(Layout layout) {
        return layout == Layout::Plain ? TOVAN_PLAIN_TABLE_SLOTS : TOVAN_TRANSPOSED_TABLE_SLOTS;
    }
    static const char* symbol(Layout layout, Tier tier);
    static std::string default_path();

private:
    void* handle_ = nullptr;
};

// One span read through the table of `tier` and the buffer's layout:
// element i samples origin + step * (start + i).  Returns the entry's result.
int32_t read_span(const Library& lib, Tier tier, unsigned sampler, const ImageRecord& image, int32_t start,
                  size_t count, float ox, float oy, float dx, float dy, SpanBuffer& out);

}  // namespace host
