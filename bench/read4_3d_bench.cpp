// Four-wide 3D reads over a 128 x 128 x 128 volume, nearest and trilinear
// clamp to edge and trilinear clamp to border with every sample inside, per
// tier and layout, for groups of four consecutive texels of one row (the
// groups walking the volume, or each on a row and slice of its own) and for
// scattered coordinates, and scattered over a 16 x 16 x 16 volume that stays
// in the first-level cache; beside four single-pixel 3D reads of the same
// samples.  The "time_per_sample" counter is the time of one group divided by
// four.  Run with --benchmark_enable_random_interleaving=true and
// repetitions to compare within one run on a busy machine.
//
// Beside the scattered 128^3 reads stand their loads alone ("loads_only"):
// a loop that makes only the loads the reads make, at the same addresses
// (taken from a table filled before the run), and nothing else; its time is
// what the memory system takes for those bytes, a floor below which no read
// of these coordinates can go.  Nearest clamp to edge loads one 8-byte texel
// a sample; trilinear clamp to edge the 16 bytes of a sample's two column
// taps on each of its four rows (the two rows of each of its two slices),
// the loads of the four-wide read's path for neighbouring columns and of the
// single-pixel read alike.  "four_wide": a group's loads together, as one
// four-wide read issues them; "single_reads": sample by sample, each
// sample's loads ending in a value of its own, as four single-pixel reads.
// The "plus_N_ops" rows add, beside those loads, about as many instructions
// as the reads make (the four-wide AVX10 read a group, the single-pixel read
// a sample), none of them waiting for a load: what the same loads cost once
// a group takes that many instructions, the processor holding only so many
// instructions, and with them loads, in flight.  The reads' own blends wait
// for their loads, so these rows are a floor for a read of that size.
#include "read_bench.h"

#include <algorithm>
#include <cmath>
#include <utility>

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

// The byte offsets from pixel (0, 0, 0) of the loads of the clamp-to-edge
// reads of a scene, sample by sample: nearest one texel, trilinear the first
// column tap of the rows (y0, z0), (y1, z0), (y0, z1), (y1, z1).
struct SceneLoads {
    explicit SceneLoads(const VolumeScene& scene) {
        const ImageRecord& r = scene.record;
        for (const Group& g : scene.groups) {
            float c[3][4];
            _mm_storeu_ps(c[0], g.x), _mm_storeu_ps(c[1], g.y), _mm_storeu_ps(c[2], g.z);
            for (int k = 0; k < 4; ++k) {
                int near[3], first[3], second[3];
                for (int a = 0; a < 3; ++a) {
                    const float S = r.size[a], v = std::max(std::min(c[a][k], S), 0.0f);
                    near[a] = std::min(int(v), r.max_index[a]);
                    const float u = std::max(v - 0.5f, 0.0f), f = std::floor(u);
                    first[a] = int(f);
                    second[a] = std::min(first[a] + (u != f), r.max_index[a]);
                }
                auto at = [&](int x, int y, int z) {
                    return uint32_t(int64_t(z) * r.slice_pitch + int64_t(y) * r.row_pitch + 8 * int64_t(x));
                };
                nearest.push_back(at(near[0], near[1], near[2]));
                const int x = std::min(first[0], r.max_index[0] - 1);  // 16 bytes inside the row
                for (int z : {first[2], second[2]})
                    for (int y : {first[1], second[1]}) trilinear.push_back(at(x, y, z));
            }
        }
    }
    std::vector<uint32_t> nearest;    // 4 a group
    std::vector<uint32_t> trilinear;  // 16 a group
};

// Runs the loads of `offsets` (`per_group` a group) as `loads` takes them.
template <class Loads>
void run_loads(benchmark::State& state, const VolumeScene& scene, const std::vector<uint32_t>& offsets, int per_group,
               Loads loads) {
    const unsigned char* data = static_cast<const unsigned char*>(scene.record.data);
    size_t i = 0;
    const size_t n = offsets.size();
    for (auto _ : state) {
        loads(data, &offsets[i]);
        i += size_t(per_group);
        if (i == n) i = 0;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 4);
    bench::set_per_sample(state, 4);
}

inline __m128i load8(const unsigned char* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline __m128i load16(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i either(__m128i a, __m128i b) { return _mm_or_si128(a, b); }

// Ten vector shuffles into registers that hold neither a loaded value nor
// an address, each from one register that nothing writes: work beside the
// loads that depends on none of them and on nothing before it; ops<N>
// makes N tens.
inline void ten_ops() {
    __asm__ volatile("pshufd $0, %%xmm15, %%xmm8\n\tpshufd $0, %%xmm15, %%xmm9\n\tpshufd $0, %%xmm15, %%xmm10\n\t"
                     "pshufd $0, %%xmm15, %%xmm11\n\tpshufd $0, %%xmm15, %%xmm12\n\tpshufd $0, %%xmm15, %%xmm13\n\t"
                     "pshufd $0, %%xmm15, %%xmm14\n\tpshufd $0, %%xmm15, %%xmm8\n\tpshufd $0, %%xmm15, %%xmm9\n\t"
                     "pshufd $0, %%xmm15, %%xmm10" ::: "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14");
}
template <int Tens>
inline void ops() {
    [&]<int... I>(std::integer_sequence<int, I...>) { ((void(I), ten_ops()), ...); }(std::make_integer_sequence<int, Tens>{});
}

// A group's loads: nearest one texel a sample, trilinear a sample's four
// rows; four_wide or-s all of them into one value, single_reads each
// sample's into a value of its own; OpTens tens of other instructions a
// group (four_wide) or a sample (single_reads).
template <bool Trilinear, bool Single, int OpTens>
void group_loads(const unsigned char* d, const uint32_t* o) {
    auto sample = [&](int k) {
        if constexpr (!Trilinear) return load8(d + o[k]);
        const uint32_t* r = o + 4 * k;
        return either(either(load16(d + r[0]), load16(d + r[1])), either(load16(d + r[2]), load16(d + r[3])));
    };
    if constexpr (Single) {
        for (int k = 0; k < 4; ++k) {
            __m128i v = sample(k);
            ops<OpTens>();
            benchmark::DoNotOptimize(v);
        }
    } else {
        __m128i v = either(either(sample(0), sample(1)), either(sample(2), sample(3)));
        ops<OpTens>();
        benchmark::DoNotOptimize(v);
    }
}

void register_loads(const VolumeScene& scene, const std::string& name) {
    static std::vector<std::unique_ptr<SceneLoads>> kept;
    kept.push_back(std::make_unique<SceneLoads>(scene));
    const VolumeScene* sc = &scene;
    const SceneLoads* l = kept.back().get();
    using Fn = void (*)(const unsigned char*, const uint32_t*);
    // the other instructions: about as many as the four-wide read of these
    // coordinates makes a group (AVX10), or the single-pixel read a sample
    const struct { const char* row; bool trilinear; Fn fn; } cases[] = {
        {"nearest_clamp_edge/%/loads_only/four_wide", false, group_loads<false, false, 0>},
        {"nearest_clamp_edge/%/loads_only/single_reads", false, group_loads<false, true, 0>},
        {"nearest_clamp_edge/%/loads_only/four_wide_plus_60_ops", false, group_loads<false, false, 6>},
        {"nearest_clamp_edge/%/loads_only/single_reads_plus_4x30_ops", false, group_loads<false, true, 3>},
        {"linear_clamp_edge/%/loads_only/four_wide", true, group_loads<true, false, 0>},
        {"linear_clamp_edge/%/loads_only/single_reads", true, group_loads<true, true, 0>},
        {"linear_clamp_edge/%/loads_only/four_wide_plus_250_ops", true, group_loads<true, false, 25>},
        {"linear_clamp_edge/%/loads_only/single_reads_plus_4x90_ops", true, group_loads<true, true, 9>},
    };
    for (const auto& c : cases) {
        std::string row = std::string("read4_3d_ff/") + c.row;
        row.replace(row.find('%'), 1, name);
        const std::vector<uint32_t>* offsets = c.trilinear ? &l->trilinear : &l->nearest;
        const int per_group = c.trilinear ? 16 : 4;
        const Fn fn = c.fn;
        benchmark::RegisterBenchmark(row.c_str(), [sc, offsets, per_group, fn](benchmark::State& s) {
            run_loads(s, *sc, *offsets, per_group, fn);
        });
    }
}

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
        register_loads(scattered, "scattered");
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
