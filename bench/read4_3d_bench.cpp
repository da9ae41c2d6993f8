// Four-wide 3D reads over a 128 x 128 x 128 volume, nearest and trilinear
// clamp to edge and trilinear clamp to border with every sample inside, per
// tier and layout, for groups of four consecutive texels of one row (the
// groups walking the volume, or each on a row and slice of its own) and for
// scattered coordinates, and scattered over a 16 x 16 x 16 volume that stays
// in the first-level cache; beside four single-pixel 3D reads of the same
// samples.  The "ns_per_sample" counter is the time of one group divided by
// four.  Run with --benchmark_enable_random_interleaving=true and
// repetitions to compare within one run on a busy machine.
#include "read_bench.h"

namespace {

struct Group {
    __m128 x, y, z;
};

// Consecutive: four neighbouring texels of a row (one fraction per group,
// so that every trilinear lane blends two texels on each axis), the groups
// walking the volume or, with `scattered_rows`, each group on a row and
// slice of its own; scattered: every lane anywhere inside the volume, half a
// texel clear of its faces (clamp to border then reads no border).
struct VolumeScene {
    VolumeScene(int side, bool consecutive, bool scattered_rows = false) : image(side, side, side) {
        image.randomize(13);
        record = host::record_3d(image, blocks);
        std::mt19937 rng(17);
        std::uniform_real_distribution<float> any(0.5f, float(side) - 0.5f), frac(0.05f, 0.95f);
        for (int i = 0; i < 4096; ++i) {
            float x[4], y[4], z[4];
            if (consecutive && scattered_rows) {
                std::uniform_real_distribution<float> first(0.5f, float(side) - 4.5f), rows(0.5f, float(side) - 1.5f);
                const float x0 = first(rng), y0 = rows(rng), z0 = rows(rng);
                for (int k = 0; k < 4; ++k) x[k] = x0 + float(k), y[k] = y0, z[k] = z0;
            } else if (consecutive) {
                // groups walk along the rows of a slice, then the slices,
                // as neighbouring work-items do
                const int run = (side - 8) / 4, rows = side - 2, row = i / run;
                const float x0 = float(1 + 4 * (i % run)) + frac(rng);
                const float y0 = float(1 + row % rows) + frac(rng), z0 = float(1 + row / rows % rows) + frac(rng);
                for (int k = 0; k < 4; ++k) x[k] = x0 + float(k), y[k] = y0, z[k] = z0;
            } else {
                for (int k = 0; k < 4; ++k) x[k] = any(rng), y[k] = any(rng), z[k] = any(rng);
            }
            groups.push_back({_mm_loadu_ps(x), _mm_loadu_ps(y), _mm_loadu_ps(z)});
        }
    }
    host::Image image;
    host::ConstantBlocks blocks;
    ImageRecord record;
    std::vector<Group> groups;
};

template <class Read>
void run_groups(benchmark::State& state, const VolumeScene& scene, Read read) {
    bench::run_groups(state, scene.groups, scene.record, read);
}

struct Register4_3d {
    Register4_3d() {
        static const VolumeScene consecutive(128, true), consecutive_scattered_rows(128, true, true),
            scattered(128, false), in_cache(16, false);
        const struct { const char* name; unsigned v; } modes[] = {
            {"nearest_clamp_edge", 2}, {"linear_clamp_edge", 18}, {"linear_clamp", 17}};
        const struct { const char* name; const VolumeScene* scene; } scenes[] = {
            {"consecutive", &consecutive}, {"consecutive_scattered_rows", &consecutive_scattered_rows},
            {"scattered", &scattered}, {"scattered_in_cache", &in_cache}};
        for (const auto& m : modes)
            for (const auto& sc : scenes) {
                const std::string base = std::string("read4_3d_ff/") + m.name + "/" + sc.name + "/";
                const VolumeScene* scene = sc.scene;
                for (host::Tier t : host::supported_tiers()) {
                    for (host::Layout l : {host::Layout::Plain, host::Layout::Transposed}) {
                        const int block = l == host::Layout::Plain ? TOVAN_PLAIN_READ4_3D_FF : TOVAN_T_READ4_3D_FF;
                        const int slot = block + int(m.v);
                        auto fn = bench::library().entry<tovan_read4_3d_fn>(l, t, slot);
                        benchmark::RegisterBenchmark(
                            (base + host::tier_name(t) + (l == host::Layout::Plain ? "/plain" : "/transposed")).c_str(),
                            [scene, fn](benchmark::State& s) {
                                run_groups(s, *scene, [fn](const ImageRecord* r, const Group& g) {
                                    QuadSample q = fn(r, g.x, g.y, g.z);
                                    benchmark::DoNotOptimize(q);
                                });
                            });
                    }
                    auto one = bench::library().entry<tovan_read_ff_fn>(host::Layout::Transposed, t,
                                                                       TOVAN_T_READ_3D_FF + int(m.v));
                    benchmark::RegisterBenchmark((base + host::tier_name(t) + "/four_single_reads").c_str(),
                                                 [scene, one](benchmark::State& s) {
                                                     run_groups(s, *scene, [one](const ImageRecord* r, const Group& g) {
                                                         // lanes 0 to 2 hold x, y and z of one sample
                                                         __m128 a = g.x, b = g.y, c = g.z, d = _mm_setzero_ps();
                                                         _MM_TRANSPOSE4_PS(a, b, c, d);
                                                         a = one(r, a), b = one(r, b), c = one(r, c), d = one(r, d);
                                                         benchmark::DoNotOptimize(a);
                                                         benchmark::DoNotOptimize(b);
                                                         benchmark::DoNotOptimize(c);
                                                         benchmark::DoNotOptimize(d);
                                                     });
                                                 });
                }
            }
    }
} register_4_3d;

}  // namespace
