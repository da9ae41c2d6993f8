// Shared harness of the read benchmarks: an image with random words, random
// in-image coordinates, and registration of one benchmark per tier and entry
// beside the scalar reference.  ns per read = the reported time per iteration.
#pragma once

#include "tovan_host.h"

#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// An image of w x h (x d) texels and `count` coordinate vectors whose first
// `axes` lanes are drawn uniformly from [0, extent) of their axis.
struct ReadScene {
    ReadScene(int w, int h, int d, int axes, size_t count = 4096, uint32_t seed = 1)
        : image(w, h, d), blocks() {
        image.randomize(seed);
        record = d > 1 ? host::record_3d(image, blocks) : host::record_2d(image, blocks);
        std::mt19937 rng(seed);
        const float ext[3] = {float(w), float(h), float(d)};
        for (size_t i = 0; i < count; ++i) {
            float c[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            for (int a = 0; a < axes; ++a) c[a] = std::uniform_real_distribution<float>(0.0f, ext[a])(rng);
            coords.push_back(_mm_setr_ps(c[0], c[1], c[2], c[3]));
        }
    }
    host::Image image;
    host::ConstantBlocks blocks;
    ImageRecord record;
    std::vector<__m128> coords;
};

inline const host::Library& library() {
    static host::Library lib;
    return lib;
}

// The libraries a comparing benchmark runs: this build's ("new") and, when
// the environment variable TOVAN_BASELINE names other builds of the plug-in
// (paths separated by ':'), those too ("base", then "base2", "base3", ...).
inline std::vector<std::pair<std::string, const host::Library*>> libraries() {
    static const std::vector<std::pair<std::string, const host::Library*>> libs = [] {
        std::vector<std::pair<std::string, const host::Library*>> v{{"new", &library()}};
        const char* list = std::getenv("TOVAN_BASELINE");
        std::string paths = list ? list : "";
        for (size_t at = 0; at < paths.size();) {
            size_t end = paths.find(':', at);
            if (end == std::string::npos) end = paths.size();
            if (end > at) {
                const std::string tag = v.size() == 1 ? "base" : "base" + std::to_string(v.size());
                v.emplace_back(tag, new host::Library(paths.substr(at, end - at)));
            }
            at = end + 1;
        }
        return v;
    }();
    return libs;
}

// statistics over the repetitions of a benchmark: the smallest value, and
// the largest over the smallest
inline double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
inline double spread(const std::vector<double>& v) {
    return *std::max_element(v.begin(), v.end()) / *std::min_element(v.begin(), v.end());
}

// Runs `read` over the scene's coordinates, one read per iteration.
template <class Read>
void run_reads(benchmark::State& state, const ReadScene& scene, Read read) {
    size_t i = 0;
    const size_t n = scene.coords.size();
    for (auto _ : state) {
        auto v = read(&scene.record, scene.coords[i]);
        benchmark::DoNotOptimize(v);
        if (++i == n) i = 0;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// The "time_per_sample" counter: the time of an iteration divided by its
// `samples`, printed with its unit (ns, ps ...).
inline void set_per_sample(benchmark::State& state, double samples) {
    state.counters["time_per_sample"] = benchmark::Counter(double(state.iterations()) * samples,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Runs `read` over groups of four samples, one group per iteration; the
// "time_per_sample" counter is the time of one group divided by four.
template <class Group, class Read>
void run_groups(benchmark::State& state, const std::vector<Group>& groups, const ImageRecord& record, Read read) {
    size_t i = 0;
    const size_t n = groups.size();
    for (auto _ : state) {
        read(&record, groups[i]);
        if (++i == n) i = 0;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 4);
    set_per_sample(state, 4);
}

// Registers "<family>/<case>/<tier>" for every supported tier (the transposed
// table's slot `slot`) and "<family>/<case>/reference".
template <class Fn, class Ref>
void register_single_read(const std::string& family, const std::string& name, const ReadScene* scene, int slot,
                          Ref reference) {
    for (host::Tier t : host::supported_tiers()) {
        Fn fn = library().entry<Fn>(host::Layout::Transposed, t, slot);
        benchmark::RegisterBenchmark((family + "/" + name + "/" + host::tier_name(t)).c_str(),
                                     [scene, fn](benchmark::State& s) { run_reads(s, *scene, fn); });
    }
    benchmark::RegisterBenchmark((family + "/" + name + "/reference").c_str(),
                                 [scene, reference](benchmark::State& s) { run_reads(s, *scene, reference); });
}

// An image of w x h random texels and the destinations of a span of `count`
// elements in both layouts (16-byte aligned).
struct SpanScene {
    SpanScene(int w, int h, size_t count) : image(w, h) {
        image.randomize(3);
        record = host::record_2d(image, blocks);
        for (int c = 0; c < 4; ++c) plane[c].resize(count);
        dst.resize(4 * count);
    }
    host::Image image;
    host::ConstantBlocks blocks;
    ImageRecord record;
    std::vector<float> dst;
    std::vector<float> plane[4];
};

// "time_per_sample": the time of one span divided by its `count` elements
inline void set_span_counter(benchmark::State& state, size_t count) {
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(count));
    set_per_sample(state, double(count));
}

}  // namespace bench
