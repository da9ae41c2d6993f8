// Span reads along slanted lines: an image rotated about its centre by 2, 4,
// 10 and 30 degrees, one span read per destination row (start 0, count =
// width, element i of row j sampling the source at the rotation of the
// destination texel centre (i + 0.5, j + 0.5)), every span sampler value,
// both layouts and every tier.  A 256 x 256 image (512 KiB) stays in cache;
// a 1024 x 1024 one (8 MiB) does not.  The destination is one row, reused
// by every call.  Lines "scaled" are the same rotations shrunk by 0.7 about
// the centre, so that every sample and its taps lie inside the image: the
// lines of address mode none (values 0, 8, 16, 24), and beside them the
// other values on the same lines.  Normalized values take the line divided
// by the extent.
//
// "ns_per_sample" is the time of the whole image divided by its texels.  Run
// with repetitions for the minimum and the spread (largest repetition over
// the smallest) of each case:
//     --benchmark_filter=Slant/ --benchmark_repetitions=7
//     --benchmark_min_time=0.05 --benchmark_min_warmup_time=0.02
//     --benchmark_enable_random_interleaving=true
//     --benchmark_report_aggregates_only=true
// With TOVAN_BASELINE naming a second build of the library, every case runs
// for both ("/new" and "/base"), so that one run compares them under the
// same load.
#include "read_bench.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kSides[] = {256, 1024};
constexpr int kAngles[] = {2, 4, 10, 30};
constexpr unsigned kValues[] = {0, 1, 2, 8, 9, 10, 11, 12, 16, 17, 18, 24, 25, 26, 27, 28};

bool clamp_none(unsigned v) { return (v & 7u) == 0; }
bool normalized(unsigned v) { return (v & 8u) != 0; }

struct Scene {
    explicit Scene(int side) : side(side), image(side, side), dst(4 * size_t(side)) {
        image.randomize(uint32_t(side));
        record = host::record_2d(image, blocks);
        for (auto& p : plane) p.resize(size_t(side));
    }
    int side;
    host::Image image;
    host::ConstantBlocks blocks;
    ImageRecord record;
    std::vector<float> dst;
    std::vector<float> plane[4];
};

Scene& scene(int side) {
    static Scene small(256), large(1024);
    return side == 256 ? small : large;
}

// The rows of one rotation: the origin of each row and the common step.
struct Rotation {
    std::vector<__m128> origin;
    __m128 step;
};

Rotation rotation(int side, int degrees, double scale, bool norm) {
    const double a = degrees * M_PI / 180.0, c = std::cos(a) * scale, s = std::sin(a) * scale;
    const double centre = side / 2.0, unit = norm ? 1.0 / side : 1.0;
    Rotation r;
    for (int j = 0; j < side; ++j) {
        // element 0 of row j: the destination texel centre (0.5, j + 0.5)
        const double px = 0.5 - centre, py = j + 0.5 - centre;
        const double x = centre + c * px - s * py, y = centre + s * px + c * py;
        r.origin.push_back(_mm_setr_ps(float(x * unit), float(y * unit), 0.0f, 0.0f));
    }
    r.step = _mm_setr_ps(float(c * unit), float(s * unit), 0.0f, 0.0f);
    return r;
}

void run(benchmark::State& state, const host::Library* lib, host::Layout l, host::Tier t, unsigned v, int side,
         int degrees, double scale) {
    Scene& sc = scene(side);
    const Rotation rot = rotation(side, degrees, scale, normalized(v));
    const size_t n = size_t(side);
    if (l == host::Layout::Plain) {
        auto fn = lib->entry<tovan_span_read_fn>(l, t, TOVAN_PLAIN_READ_ARRAY_2D_FF + int(v));
        for (auto _ : state) {
            for (const __m128& o : rot.origin) fn(&sc.record, 0, n, sc.dst.data(), o, rot.step);
            benchmark::ClobberMemory();
        }
    } else {
        auto fn = lib->entry<tovan_span_read_transposed_fn>(l, t, TOVAN_T_READ_ARRAY_2D_FF + int(v));
        float* p[4] = {sc.plane[0].data(), sc.plane[1].data(), sc.plane[2].data(), sc.plane[3].data()};
        for (auto _ : state) {
            for (const __m128& o : rot.origin) fn(&sc.record, 0, n, p[0], p[1], p[2], p[3], o, rot.step);
            benchmark::ClobberMemory();
        }
    }
    bench::set_span_counter(state, n * n);
}

const bool registered = [] {
    const auto libs = bench::libraries();
    for (int side : kSides)
        for (int degrees : kAngles)
            for (double scale : {1.0, 0.7})
                for (unsigned v : kValues) {
                    if (scale == 1.0 && clamp_none(v)) continue;
                    for (host::Layout l : {host::Layout::Plain, host::Layout::Transposed})
                        for (host::Tier t : host::supported_tiers())
                            for (const auto& [tag, lib] : libs) {
                                const std::string name = "Slant/" + std::to_string(side) + "/" +
                                                         std::to_string(degrees) + "deg" +
                                                         (scale == 1.0 ? "" : "_scaled") + "/v" + std::to_string(v) +
                                                         (l == host::Layout::Plain ? "/plain/" : "/transposed/") +
                                                         host::tier_name(t) + "/" + tag;
                                const host::Library* p = lib;
                                benchmark::RegisterBenchmark(name.c_str(),
                                                             [=](benchmark::State& s) {
                                                                 run(s, p, l, t, v, side, degrees, scale);
                                                             })
                                    ->ComputeStatistics("min", bench::minimum)
                                    ->ComputeStatistics("spread", bench::spread);
                            }
                }
    return true;
}();

}  // namespace
