// Write throughput per tier: the span write of one 4096-pixel row and the
// four-pixel write over the same row, in both layouts, beside the scalar
// reference encode of the same pixels.  "per_px" is the time per pixel.
#include "reference/codec_ref.h"
#include "tovan_host.h"

#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Must stay a multiple of four: each plane holds kWidth / 4 vectors and the four-pixel loop steps
// by four, so 4096 gives 1024 vectors and 1024 calls per row.
constexpr int kWidth = 4096;

// Loaded at the first call, which comes from a benchmark body and not from registration, so a run
// of the scalar reference alone loads no plug-in.
const host::Library& library() {
    static host::Library lib;
    return lib;
}

// one row of colours, as float4s and as four planes, 16-byte aligned
struct Row {
    std::vector<__m128> rgba, planes[4];
    // blocks and img must be declared before rec, because members are initialised in declaration
    // order and rec takes pointers into both.
    host::ConstantBlocks blocks;
    host::Image img{kWidth, 1};
    ImageRecord rec = host::record_2d(img, blocks);
    Row() : rgba(kWidth) {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> colour(-1.25f, 3.25f);
        for (auto& p : planes) p.resize(kWidth / 4);
        // Each draw goes to both layouts, so they encode the same pixels: channel 2 of pixel 5
        // lands in float 22 of rgba and in float 5 of plane 2.
        for (int i = 0; i < kWidth; ++i)
            for (int c = 0; c < 4; ++c)
                rgba_f()[4 * i + c] = plane_f(c)[i] = colour(rng);
    }
    float* rgba_f() { return reinterpret_cast<float*>(rgba.data()); }
    float* plane_f(int c) { return reinterpret_cast<float*>(planes[c].data()); }
};

Row& row() {
    static Row r;
    return r;
}

// Call it after the timing loop, when the iteration count is final. kIsRate divides the pixels by
// the time and kInvert turns that over, giving seconds per pixel.
void per_pixel(benchmark::State& state) {
    const double pixels = double(state.iterations()) * kWidth;
    state.SetItemsProcessed(int64_t(pixels));
    state.counters["per_px"] = benchmark::Counter(pixels, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void span_write(benchmark::State& state, host::Tier tier, host::Layout layout) {
    Row& r = row();
    if (layout == host::Layout::Plain) {
        // The entry is looked up before the loop, so the symbol search in the library stays out of
        // the measured time.
        auto f = library().entry<tovan_span_write_fn>(layout, tier, TOVAN_PLAIN_WRITE_ARRAY_2D_FI);
        for (auto _ : state) {
            f(&r.rec, 0, 0, kWidth, r.rgba_f());
            benchmark::ClobberMemory();
        }
    } else {
        auto f = library().entry<tovan_span_write_transposed_fn>(layout, tier, TOVAN_T_WRITE_ARRAY_2D_FI);
        for (auto _ : state) {
            f(&r.rec, 0, 0, kWidth, r.plane_f(0), r.plane_f(1), r.plane_f(2), r.plane_f(3));
            benchmark::ClobberMemory();
        }
    }
    per_pixel(state);
}

void four_pixel_write(benchmark::State& state, host::Tier tier, host::Layout layout) {
    Row& r = row();
    const bool t = layout == host::Layout::Transposed;
    auto f = library().entry<tovan_write4_fn>(layout, tier, t ? TOVAN_T_WRITE4_2D_FI : TOVAN_PLAIN_WRITE4_2D_FI);
    for (auto _ : state) {
        for (int x = 0; x < kWidth; x += 4) {
            const __m128i pos = _mm_setr_epi32(x, 0, 0, 0);
            // The plain entry takes one pixel per register, the transposed one a channel of all
            // four pixels per register; pos names the first pixel, x in lane 0 and row 0 in lane
            // 1.
            if (t)
                f(&r.rec, _mm_load_ps(r.plane_f(0) + x), _mm_load_ps(r.plane_f(1) + x),
                  _mm_load_ps(r.plane_f(2) + x), _mm_load_ps(r.plane_f(3) + x), pos);
            else
                f(&r.rec, r.rgba[x], r.rgba[x + 1], r.rgba[x + 2], r.rgba[x + 3], pos);
        }
        benchmark::ClobberMemory();
    }
    per_pixel(state);
}

void scalar_reference(benchmark::State& state) {
    Row& r = row();
    for (auto _ : state) {
        for (int x = 0; x < kWidth; ++x) {
            const ref::Words w = ref::encode(r.rgba_f() + 4 * x);
            // Eight bytes are one pixel of four 16-bit words, stored in the same image the plug-in
            // entries write.
            std::memcpy(r.img.pixel(x), w.data(), 8);
        }
        benchmark::ClobberMemory();
    }
    per_pixel(state);
}

// The initialiser runs before main, so the benchmarks are registered by the time the runner looks
// for them; the int exists only to give the lambda something to initialise.
const int registered = [] {
    benchmark::RegisterBenchmark("write/scalar_reference", scalar_reference);
    for (host::Tier tier : host::supported_tiers())
        for (host::Layout layout : {host::Layout::Plain, host::Layout::Transposed}) {
            const std::string suffix = std::string("/") + host::tier_name(tier) +
                                       (layout == host::Layout::Plain ? "/plain" : "/transposed");
            benchmark::RegisterBenchmark(("write/span" + suffix).c_str(), span_write, tier, layout);
            benchmark::RegisterBenchmark(("write/four_pixel" + suffix).c_str(), four_pixel_write, tier, layout);
        }
    return 0;
}();

}  // namespace
