// The cases of the slanted-line span benchmark (bench/slant_bench.cpp) and
// of its instruction count (bench/count/slant_count.cpp): an image rotated
// about its centre, every span sampler value, both layouts and every tier.
// Element i of destination row j samples the source at the rotation of the
// destination texel centre (i + 0.5, j + 0.5).  The images: 64 x 64
// (32 KiB) and 128 x 128 (128 KiB), which stay in the first or second level
// cache, 256 x 256 (512 KiB), and 1024 x 1024 (8 MiB), which does not fit
// a core's caches.  Lines "scaled" are the same rotations shrunk by 0.7
// about the centre, so that every sample and its taps lie inside the image:
// the lines of address mode none (values 0, 8, 16, 24), and beside them the
// other values on the same lines.  Normalized values take the line divided
// by the extent.
//
// The calls, as a host makes them:
//   row      one span read per destination row, start 0, count = width;
//   callN    spans of N = 16, 32 or 64 elements, the rows of N x (256 / N)
//            tiles (16 x 16, 32 x 8, 64 x 4), tile after tile along the
//            rows of tiles and row after row within a tile, start = the
//            first column of the call (a work-group of 256 reading its
//            rows).
// Every call's destination is one buffer of its length, reused, 64-byte
// aligned (a loop's stores may take another form at another alignment).
//
// Names read Slant/<side>/<call>/<angle>deg[_scaled]/v<value>/<layout>/
// <tier>/<build>.
#pragma once

#include "read_bench.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>

namespace slant {

inline constexpr int kSides[] = {64, 128, 256, 1024};
inline constexpr int kAngles[] = {0, 2, 4, 10, 30};
inline constexpr unsigned kValues[] = {0, 1, 2, 8, 9, 10, 11, 12, 16, 17, 18, 24, 25, 26, 27, 28};
inline constexpr int kCalls[] = {0, 16, 32, 64};  // 0: one call a row

inline bool clamp_none(unsigned v) { return (v & 7u) == 0; }
inline bool normalized(unsigned v) { return (v & 8u) != 0; }

struct Case {
    int side, call, degrees;
    double scale;
    unsigned value;
    host::Layout layout;
    host::Tier tier;

    std::string name(const std::string& build) const {
        return "Slant/" + std::to_string(side) + "/" + (call ? "call" + std::to_string(call) : std::string("row")) +
               "/" + std::to_string(degrees) + "deg" + (scale == 1.0 ? "" : "_scaled") + "/v" +
               std::to_string(value) + (layout == host::Layout::Plain ? "/plain/" : "/transposed/") +
               host::tier_name(tier) + "/" + build;
    }
};

// every case, in the order of registration
template <class Each>
void each_case(Each each) {
    for (int side : kSides)
        for (int call : kCalls)
            for (int degrees : kAngles)
                for (double scale : {1.0, 0.7})
                    for (unsigned v : kValues) {
                        if (scale == 1.0 && clamp_none(v)) continue;
                        for (host::Layout l : {host::Layout::Plain, host::Layout::Transposed})
                            for (host::Tier t : host::supported_tiers()) each(Case{side, call, degrees, scale, v, l, t});
                    }
}

struct Scene {
    explicit Scene(int side) : image(side, side) {
        image.randomize(uint32_t(side));
        record = host::record_2d(image, blocks);
    }
    host::Image image;
    host::ConstantBlocks blocks;
    ImageRecord record;
};

inline Scene& scene(int side) {
    static std::map<int, Scene> scenes;
    auto it = scenes.find(side);
    if (it == scenes.end()) it = scenes.try_emplace(side, side).first;
    return it->second;
}

// One span read: its line's origin, its first line index and its length.
struct Call {
    __m128 origin;
    int32_t start;
    size_t count;
};

// Every call of one case, in the host's order, with the common step, the
// entry and the destination: pass() reads the whole image once.
class Walk {
public:
    Walk(const host::Library& lib, const Case& c) : scene_(scene(c.side)), layout_(c.layout) {
        const bool norm = normalized(c.value);
        const double a = c.degrees * M_PI / 180.0, cs = std::cos(a) * c.scale, sn = std::sin(a) * c.scale;
        const double centre = c.side / 2.0, unit = norm ? 1.0 / c.side : 1.0;
        // the line of destination row j at line index 0: the destination
        // texel centre (0.5, j + 0.5) is line index 0
        auto origin = [&](int j) {
            const double px = 0.5 - centre, py = j + 0.5 - centre;
            const double x = centre + cs * px - sn * py, y = centre + sn * px + cs * py;
            return _mm_setr_ps(float(x * unit), float(y * unit), 0.0f, 0.0f);
        };
        step_ = _mm_setr_ps(float(cs * unit), float(sn * unit), 0.0f, 0.0f);
        if (c.call == 0) {
            for (int j = 0; j < c.side; ++j) calls_.push_back({origin(j), 0, size_t(c.side)});
        } else {
            const int tile_rows = 256 / c.call;
            for (int ty = 0; ty < c.side; ty += tile_rows)
                for (int tx = 0; tx < c.side; tx += c.call)
                    for (int j = ty; j < ty + tile_rows && j < c.side; ++j)
                        calls_.push_back({origin(j), tx, size_t(std::min(c.call, c.side - tx))});
        }
        const size_t longest = size_t(c.call ? c.call : c.side);
        if (layout_ == host::Layout::Plain) {
            dst_[0] = buffer(4 * longest);
            plain_ = lib.entry<tovan_span_read_fn>(layout_, c.tier, TOVAN_PLAIN_READ_ARRAY_2D_FF + int(c.value));
        } else {
            for (auto& p : dst_) p = buffer(longest);
            transposed_ = lib.entry<tovan_span_read_transposed_fn>(layout_, c.tier, TOVAN_T_READ_ARRAY_2D_FF + int(c.value));
        }
    }

    size_t samples() const { return size_t(scene_.image.width()) * size_t(scene_.image.height()); }

    void pass() {
        const ImageRecord* r = &scene_.record;
        if (layout_ == host::Layout::Plain) {
            float* d = dst_[0].get();
            for (const Call& c : calls_) plain_(r, c.start, c.count, d, c.origin, step_);
        } else {
            float* p[4] = {dst_[0].get(), dst_[1].get(), dst_[2].get(), dst_[3].get()};
            for (const Call& c : calls_) transposed_(r, c.start, c.count, p[0], p[1], p[2], p[3], c.origin, step_);
        }
    }

private:
    Scene& scene_;
    host::Layout layout_;
    std::vector<Call> calls_;
    __m128 step_;
    struct Free {
        void operator()(float* p) const { std::free(p); }
    };
    using Buffer = std::unique_ptr<float[], Free>;
    static Buffer buffer(size_t floats) {
        return Buffer(static_cast<float*>(std::aligned_alloc(64, (floats * sizeof(float) + 63) / 64 * 64)));
    }
    Buffer dst_[4];
    tovan_span_read_fn plain_ = nullptr;
    tovan_span_read_transposed_fn transposed_ = nullptr;
};

}  // namespace slant
