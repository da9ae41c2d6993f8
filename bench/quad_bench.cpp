// Four-wide 2D reads over a 1024 x 1024 image, nearest and bilinear clamp to
// edge, per tier and layout, for groups of four consecutive texels of one row
// (the row fast path) and for scattered coordinates; beside four single-pixel
// reads of the same samples and four calls of the scalar reference; then
// the linear reads of every address mode on the scenes that steer their
// paths (clamp to border inside, partly and wholly outside the image,
// repeat on an interior and on the wrapped last row), and the eight-wide
// bilinear clamp to edge beside two four-wide calls.  The "time_per_sample"
// counter is the time of one call divided by its samples.
#include "read_bench.h"

#include "reference/sampling_ref.h"

namespace {

constexpr int kSide = 1024;

struct Group {
    __m128 x, y;
};

// Four consecutive texels of a row (one fraction per group, so that every
// bilinear lane blends two rows of five texels), the groups walking along
// the rows; or scattered: every lane anywhere in the image.
struct QuadScene {
    explicit QuadScene(bool consecutive) : image(kSide, kSide) {
        image.randomize(11);
        record = host::record_2d(image, blocks);
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> any(0.0f, float(kSide)), frac(0.05f, 0.95f);
        for (int i = 0; i < 4096; ++i) {
            float x[4], y[4];
            if (consecutive) {
                // groups walk along the rows, as neighbouring work-items do
                const int run = (kSide - 8) / 4;
                const float x0 = float(1 + 4 * (i % run)) + frac(rng), y0 = float(1 + i / run) + frac(rng);
                for (int k = 0; k < 4; ++k) x[k] = x0 + float(k), y[k] = y0;
            } else {
                for (int k = 0; k < 4; ++k) x[k] = any(rng), y[k] = any(rng);
            }
            groups.push_back({_mm_loadu_ps(x), _mm_loadu_ps(y)});
        }
    }
    host::Image image;
    host::ConstantBlocks blocks;
    ImageRecord record;
    std::vector<Group> groups;
};

template <class Read>
void run_groups(benchmark::State& state, const QuadScene& scene, Read read) {
    bench::run_groups(state, scene.groups, scene.record, read);
}

template <int K>
float lane(__m128 v) {
    return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(K, K, K, K)));
}

struct RegisterQuad {
    RegisterQuad() {
        static const QuadScene consecutive(true), scattered(false);
        const struct { const char* name; unsigned v; } modes[] = {{"nearest_clamp_edge", 2}, {"linear_clamp_edge", 18}};
        const struct { const char* name; const QuadScene* scene; } scenes[] = {
            {"consecutive", &consecutive}, {"scattered", &scattered}};
        for (const auto& m : modes) {
            for (const auto& sc : scenes) {
                const std::string base = std::string("read4_2d_ff/") + m.name + "/" + sc.name + "/";
                const QuadScene* scene = sc.scene;
                for (host::Tier t : host::supported_tiers()) {
                    for (host::Layout l : {host::Layout::Plain, host::Layout::Transposed}) {
                        const int slot = (l == host::Layout::Plain ? TOVAN_PLAIN_READ4_2D_FF : TOVAN_T_READ4_2D_FF) + int(m.v);
                        auto fn = bench::library().entry<tovan_read4_fn>(l, t, slot);
                        benchmark::RegisterBenchmark(
                            (base + host::tier_name(t) + (l == host::Layout::Plain ? "/plain" : "/transposed")).c_str(),
                            [scene, fn](benchmark::State& s) {
                                run_groups(s, *scene, [fn](const ImageRecord* r, const Group& g) {
                                    QuadSample q = fn(r, g.x, g.y);
                                    benchmark::DoNotOptimize(q);
                                });
                            });
                    }
                    auto one = bench::library().entry<tovan_read_ff_fn>(host::Layout::Transposed, t,
                                                                       TOVAN_T_READ_2D_FF + int(m.v));
                    // four single reads, and the same with their pixels
                    // transposed into channel planes, as a host that wants
                    // the transposed layout from them would do
                    for (bool planes : {false, true}) {
                        benchmark::RegisterBenchmark(
                            (base + host::tier_name(t) + (planes ? "/four_single_reads_as_planes" : "/four_single_reads"))
                                .c_str(),
                            [scene, one, planes](benchmark::State& s) {
                                run_groups(s, *scene, [one, planes](const ImageRecord* r, const Group& g) {
                                    // lanes 0 and 1 hold x and y of one sample
                                    const __m128 lo = _mm_unpacklo_ps(g.x, g.y), hi = _mm_unpackhi_ps(g.x, g.y);
                                    __m128 a = one(r, lo), b = one(r, _mm_movehl_ps(lo, lo));
                                    __m128 c = one(r, hi), d = one(r, _mm_movehl_ps(hi, hi));
                                    if (planes) _MM_TRANSPOSE4_PS(a, b, c, d);
                                    benchmark::DoNotOptimize(a);
                                    benchmark::DoNotOptimize(b);
                                    benchmark::DoNotOptimize(c);
                                    benchmark::DoNotOptimize(d);
                                });
                            });
                    }
                }
                const unsigned v = m.v;
                benchmark::RegisterBenchmark((base + "reference").c_str(), [scene, v](benchmark::State& s) {
                    run_groups(s, *scene, [v](const ImageRecord* r, const Group& g) {
                        ref::Pixel p[4] = {ref::read_2d(*r, v, lane<0>(g.x), lane<0>(g.y)),
                                           ref::read_2d(*r, v, lane<1>(g.x), lane<1>(g.y)),
                                           ref::read_2d(*r, v, lane<2>(g.x), lane<2>(g.y)),
                                           ref::read_2d(*r, v, lane<3>(g.x), lane<3>(g.y))};
                        benchmark::DoNotOptimize(p);
                    });
                });
            }
        }
    }
} register_quad;

// ---- every address mode, and the eight-wide reads -------------------------------
// Groups of eight samples: two groups of four consecutive texels of one row
// (one fraction per group: every lane blends two columns and two rows), the
// groups walking along the rows, placed per scene; normalized values take the
// same texels divided by the extent (exact: a power of two).  The four-wide
// benchmarks read the first four samples of each group.

enum class Place { Inside, PartlyOutside, AllOutside, WrappedLastRow };

struct Group8 {
    Float8 x, y;
};

struct ModeScene {
    ModeScene(Place place, bool normalized) : image(kSide, kSide) {
        image.randomize(13);
        record = host::record_2d(image, blocks);
        std::mt19937 rng(9);
        std::uniform_real_distribution<float> frac(0.05f, 0.95f), unit(0.0f, 1.0f);
        const int run = (kSide - 16) / 8;
        for (int i = 0; i < 4096; ++i) {
            Group8 g;
            for (int h = 0; h < 2; ++h) {
                float x0 = float(1 + 8 * (i % run) + 4 * h) + frac(rng), y0 = float(1 + i / run) + frac(rng);
                if (place == Place::PartlyOutside) x0 = (i & 1) ? float(kSide) - 2.0f + frac(rng) : -2.0f + frac(rng);
                if (place == Place::AllOutside) x0 = float(kSide) + 1.0f + 8.0f * unit(rng);
                // within half a texel of the bottom edge: repeat wraps to row 0
                if (place == Place::WrappedLastRow) y0 = float(kSide) - 0.45f + 0.4f * unit(rng);
                for (int k = 0; k < 4; ++k) {
                    g.x.lane[4 * h + k] = x0 + float(k);
                    g.y.lane[4 * h + k] = y0;
                }
            }
            if (normalized)
                for (int k = 0; k < 8; ++k) g.x.lane[k] /= float(kSide), g.y.lane[k] /= float(kSide);
            groups.push_back(g);
        }
    }
    host::Image image;
    host::ConstantBlocks blocks;
    ImageRecord record;
    std::vector<Group8> groups;
};

// Times `read` over the scene's groups; time_per_sample is the time of one
// call divided by its samples.
template <class Read>
void run_calls(benchmark::State& state, const ModeScene& scene, int samples, Read read) {
    size_t i = 0;
    const size_t n = scene.groups.size();
    for (auto _ : state) {
        read(&scene.record, scene.groups[i]);
        if (++i == n) i = 0;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * samples);
    bench::set_per_sample(state, samples);
}

inline QuadSample read_half(tovan_read4_fn fn, const ImageRecord* r, const Group8& g, int h) {
    return fn(r, _mm_loadu_ps(g.x.lane + 4 * h), _mm_loadu_ps(g.y.lane + 4 * h));
}

// the AVX10 eight-wide entries take 256-bit vectors: their loop is built with AVX
__attribute__((target("avx"))) void run_read8_avx(benchmark::State& state, const ModeScene& scene,
                                                  tovan_read8_avx_fn fn) {
    size_t i = 0;
    const size_t n = scene.groups.size();
    for (auto _ : state) {
        const Group8& g = scene.groups[i];
        OctSample o = fn(&scene.record, _mm256_loadu_ps(g.x.lane), _mm256_loadu_ps(g.y.lane));
        benchmark::DoNotOptimize(o);
        if (++i == n) i = 0;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 8);
    bench::set_per_sample(state, 8);
}

struct RegisterModes {
    RegisterModes() {
        static const ModeScene inside(Place::Inside, false), inside_n(Place::Inside, true),
            partly(Place::PartlyOutside, false), outside(Place::AllOutside, false),
            wrapped_n(Place::WrappedLastRow, true);
        const struct {
            const char* name;
            unsigned v;
            const ModeScene* scene;
        } cases[] = {
            {"linear_clamp_none/contiguous", 16, &inside},
            {"linear_clamp_edge/contiguous", 18, &inside},
            {"linear_clamp/all_inside", 17, &inside},
            {"linear_clamp/partly_outside", 17, &partly},
            {"linear_clamp/all_outside", 17, &outside},
            {"normalized_linear_clamp/all_inside", 25, &inside_n},
            {"normalized_linear_clamp_repeat/interior_row", 27, &inside_n},
            {"normalized_linear_clamp_repeat/wrapped_last_row", 27, &wrapped_n},
            {"normalized_linear_clamp_mirrored_repeat/interior_row", 28, &inside_n},
        };
        const auto& lib = bench::library();
        for (host::Tier t : host::supported_tiers())
            for (host::Layout l : {host::Layout::Plain, host::Layout::Transposed}) {
                const std::string suffix =
                    std::string("/") + host::tier_name(t) + (l == host::Layout::Plain ? "/plain" : "/transposed");
                const int base4 = l == host::Layout::Plain ? TOVAN_PLAIN_READ4_2D_FF : TOVAN_T_READ4_2D_FF;
                const int base8 = l == host::Layout::Plain ? TOVAN_PLAIN_READ8_2D_FF : TOVAN_T_READ8_2D_FF;
                for (const auto& c : cases) {
                    auto fn = lib.entry<tovan_read4_fn>(l, t, base4 + int(c.v));
                    const ModeScene* scene = c.scene;
                    benchmark::RegisterBenchmark(("read4_2d_ff/" + std::string(c.name) + suffix).c_str(),
                                                 [scene, fn](benchmark::State& st) {
                                                     run_calls(st, *scene, 4, [fn](const ImageRecord* r, const Group8& g) {
                                                         QuadSample q = read_half(fn, r, g, 0);
                                                         benchmark::DoNotOptimize(q);
                                                     });
                                                 });
                }
                // eight-wide bilinear clamp to edge beside two four-wide calls
                const ModeScene* scene = &inside;
                auto fn4 = lib.entry<tovan_read4_fn>(l, t, base4 + 18);
                benchmark::RegisterBenchmark(("read8_2d_ff/linear_clamp_edge/two_four_wide_calls" + suffix).c_str(),
                                             [scene, fn4](benchmark::State& st) {
                                                 run_calls(st, *scene, 8, [fn4](const ImageRecord* r, const Group8& g) {
                                                     QuadSample a = read_half(fn4, r, g, 0);
                                                     benchmark::DoNotOptimize(a);
                                                     QuadSample b = read_half(fn4, r, g, 1);
                                                     benchmark::DoNotOptimize(b);
                                                 });
                                             });
                const std::string name8 = "read8_2d_ff/linear_clamp_edge/eight_wide" + suffix;
                if (t == host::Tier::AVX10) {
                    auto fn8 = lib.entry<tovan_read8_avx_fn>(l, t, base8 + 18);
                    benchmark::RegisterBenchmark(name8.c_str(), [scene, fn8](benchmark::State& st) {
                        run_read8_avx(st, *scene, fn8);
                    });
                } else {
                    auto fn8 = lib.entry<tovan_read8_sse_fn>(l, t, base8 + 18);
                    benchmark::RegisterBenchmark(name8.c_str(), [scene, fn8](benchmark::State& st) {
                        run_calls(st, *scene, 8, [fn8](const ImageRecord* r, const Group8& g) {
                            OctSample o = fn8(r, g.x, g.y);
                            benchmark::DoNotOptimize(o);
                        });
                    });
                }
            }
    }
} register_modes;

}  // namespace
