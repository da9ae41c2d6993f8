// Four-wide 2D reads over a 1024 x 1024 image, nearest and bilinear clamp to
// edge, per tier and layout, for groups of four consecutive texels of one row
// (the row fast path) and for scattered coordinates; beside four single-pixel
// reads of the same samples and four calls of the scalar reference.  The
// "ns_per_sample" counter is the time of one group divided by four.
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

}  // namespace
