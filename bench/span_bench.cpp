// Span reads of a 1024-element row of a 1024 x 1024 image per tier and
// layout: nearest clamp to border (the row copy), nearest clamp to edge and
// normalized bilinear repeat (the generic loop), each beside the same row
// read group by group through the four-wide read of its value (called
// through the table and stored, as a host would without the span read), and
// beside memcpy of the same 16 bytes per sample.  Registered interleaved, so
// that one run compares them under the same load.  "time_per_sample" is the
// time of one span divided by 1024.
//
// The row copy also runs beside its ceilings: the stores alone, as many
// aligned vectors of the same bytes as it writes and no load, at 16 bytes
// a store on every tier and at 32 bytes on AVX10; and its loads and stores
// alone, the row's pixels loaded once in vectors of the store width and
// each vector stored twice, with no decode.
#include "read_bench.h"

#include <cstring>

namespace {

constexpr int kSide = 1024;
constexpr size_t kCount = 1024;

struct Scene {
    Scene() : image(kSide, kSide) {
        image.randomize(9);
        record = host::record_2d(image, blocks);
        for (size_t i = 0; i < 4 * kCount; ++i) source[i] = float(i);
    }
    host::Image image;
    host::ConstantBlocks blocks;
    ImageRecord record;
    alignas(64) float dst[4 * kCount];
    alignas(64) float plane[4][kCount + 16];  // planes not 4 KiB apart
    alignas(64) float source[4 * kCount];
};

// ---- the stores alone ---------------------------------------------------------
// Two groups a pass, every store to its own place in the span's destination,
// the stored values opaque to the compiler (no memset, no merged stores).

__attribute__((noinline)) void store16_plain(float* dst, size_t groups) {
    __m128 v = _mm_set1_ps(0.5f);
    __asm__("" : "+x"(v));
    for (size_t g = 0; g < groups; g += 2, dst += 32) {
        _mm_store_ps(dst, v), _mm_store_ps(dst + 4, v), _mm_store_ps(dst + 8, v), _mm_store_ps(dst + 12, v);
        _mm_store_ps(dst + 16, v), _mm_store_ps(dst + 20, v), _mm_store_ps(dst + 24, v), _mm_store_ps(dst + 28, v);
    }
}

__attribute__((noinline)) void store16_transposed(float* const (&plane)[4], size_t groups) {
    __m128 v = _mm_set1_ps(0.5f);
    __asm__("" : "+x"(v));
    float *r = plane[0], *gp = plane[1], *b = plane[2], *a = plane[3];
    for (size_t i = 0; i < 4 * groups; i += 8) {
        _mm_store_ps(r + i, v), _mm_store_ps(gp + i, v), _mm_store_ps(b + i, v), _mm_store_ps(a + i, v);
        _mm_store_ps(r + i + 4, v), _mm_store_ps(gp + i + 4, v), _mm_store_ps(b + i + 4, v), _mm_store_ps(a + i + 4, v);
    }
}

__attribute__((target("avx"), noinline)) void store32_plain(float* dst, size_t groups) {
    __m256 v = _mm256_set1_ps(0.5f);
    __asm__("" : "+x"(v));
    for (size_t g = 0; g < groups; g += 2, dst += 32) {
        _mm256_store_ps(dst, v), _mm256_store_ps(dst + 8, v), _mm256_store_ps(dst + 16, v), _mm256_store_ps(dst + 24, v);
    }
}

__attribute__((target("avx"), noinline)) void store32_transposed(float* const (&plane)[4], size_t groups) {
    __m256 v = _mm256_set1_ps(0.5f);
    __asm__("" : "+x"(v));
    float *r = plane[0], *gp = plane[1], *b = plane[2], *a = plane[3];
    for (size_t i = 0; i < 4 * groups; i += 8) {
        _mm256_store_ps(r + i, v), _mm256_store_ps(gp + i, v);
        _mm256_store_ps(b + i, v), _mm256_store_ps(a + i, v);
    }
}

// the loads and stores alone: the row's 8-byte pixels in, twice the bytes out
__attribute__((noinline)) void copy16_plain(const char* p, float* dst, size_t groups) {
    for (size_t g = 0; g < groups; g += 2, p += 64, dst += 32) {
        const __m128 a = _mm_loadu_ps(reinterpret_cast<const float*>(p)), b = _mm_loadu_ps(reinterpret_cast<const float*>(p + 16));
        const __m128 c = _mm_loadu_ps(reinterpret_cast<const float*>(p + 32)), d = _mm_loadu_ps(reinterpret_cast<const float*>(p + 48));
        _mm_store_ps(dst, a), _mm_store_ps(dst + 4, a), _mm_store_ps(dst + 8, b), _mm_store_ps(dst + 12, b);
        _mm_store_ps(dst + 16, c), _mm_store_ps(dst + 20, c), _mm_store_ps(dst + 24, d), _mm_store_ps(dst + 28, d);
    }
}

__attribute__((noinline)) void copy16_transposed(const char* p, float* const (&plane)[4], size_t groups) {
    float *r = plane[0], *gp = plane[1], *b = plane[2], *a = plane[3];
    for (size_t i = 0; i < 4 * groups; i += 8, p += 64) {
        const __m128 x = _mm_loadu_ps(reinterpret_cast<const float*>(p)), y = _mm_loadu_ps(reinterpret_cast<const float*>(p + 16));
        const __m128 z = _mm_loadu_ps(reinterpret_cast<const float*>(p + 32)), w = _mm_loadu_ps(reinterpret_cast<const float*>(p + 48));
        _mm_store_ps(r + i, x), _mm_store_ps(gp + i, x), _mm_store_ps(b + i, y), _mm_store_ps(a + i, y);
        _mm_store_ps(r + i + 4, z), _mm_store_ps(gp + i + 4, z), _mm_store_ps(b + i + 4, w), _mm_store_ps(a + i + 4, w);
    }
}

__attribute__((target("avx"), noinline)) void copy32_plain(const char* p, float* dst, size_t groups) {
    for (size_t g = 0; g < groups; g += 2, p += 64, dst += 32) {
        const __m256 a = _mm256_loadu_ps(reinterpret_cast<const float*>(p)), b = _mm256_loadu_ps(reinterpret_cast<const float*>(p + 32));
        _mm256_store_ps(dst, a), _mm256_store_ps(dst + 8, a), _mm256_store_ps(dst + 16, b), _mm256_store_ps(dst + 24, b);
    }
}

__attribute__((target("avx"), noinline)) void copy32_transposed(const char* p, float* const (&plane)[4], size_t groups) {
    float *r = plane[0], *gp = plane[1], *b = plane[2], *a = plane[3];
    for (size_t i = 0; i < 4 * groups; i += 8, p += 64) {
        const __m256 x = _mm256_loadu_ps(reinterpret_cast<const float*>(p)), y = _mm256_loadu_ps(reinterpret_cast<const float*>(p + 32));
        _mm256_store_ps(r + i, x), _mm256_store_ps(gp + i, x), _mm256_store_ps(b + i, y), _mm256_store_ps(a + i, y);
    }
}

struct Case {
    const char* name;
    unsigned value;
    float ox, oy, dx;  // texel units; normalized values divide by the side
};

const Case kCases[] = {
    {"nearest_clamp_row_copy", 1, 0.25f, 500.5f, 1.0f},
    {"nearest_clamp_edge_loop", 2, 0.25f, 500.5f, 1.0f},
    {"normalized_linear_repeat_loop", 27, 0.3f, 500.7f, 1.0f},
};

struct RegisterSpans {
    RegisterSpans() {
        static Scene scene;
        Scene* sc = &scene;
        for (const Case& c : kCases) {
            const bool norm = c.value & 8u;
            const float scale = norm ? 1.0f / float(kSide) : 1.0f;
            const float ox = c.ox * scale, oy = c.oy * scale, dx = c.dx * scale;
            for (host::Tier t : host::supported_tiers()) {
                for (host::Layout l : {host::Layout::Plain, host::Layout::Transposed}) {
                    const bool plain = l == host::Layout::Plain;
                    const std::string tail = std::string(host::tier_name(t)) + (plain ? "/plain" : "/transposed");
                    const std::string base = std::string("span/") + c.name + "/";
                    const __m128 origin = _mm_setr_ps(ox, oy, 0, 0), step = _mm_setr_ps(dx, 0, 0, 0);
                    const int span_slot = (plain ? TOVAN_PLAIN_READ_ARRAY_2D_FF : TOVAN_T_READ_ARRAY_2D_FF) + int(c.value);
                    const int quad_slot = (plain ? TOVAN_PLAIN_READ4_2D_FF : TOVAN_T_READ4_2D_FF) + int(c.value);
                    if (plain) {
                        auto fn = bench::library().entry<tovan_span_read_fn>(l, t, span_slot);
                        benchmark::RegisterBenchmark((base + "span/" + tail).c_str(), [sc, fn, origin, step](benchmark::State& s) {
                            for (auto _ : s) {
                                fn(&sc->record, 0, kCount, sc->dst, origin, step);
                                benchmark::ClobberMemory();
                            }
                            bench::set_span_counter(s, kCount);
                        });
                    } else {
                        auto fn = bench::library().entry<tovan_span_read_transposed_fn>(l, t, span_slot);
                        benchmark::RegisterBenchmark((base + "span/" + tail).c_str(), [sc, fn, origin, step](benchmark::State& s) {
                            for (auto _ : s) {
                                fn(&sc->record, 0, kCount, sc->plane[0], sc->plane[1], sc->plane[2], sc->plane[3], origin,
                                   step);
                                benchmark::ClobberMemory();
                            }
                            bench::set_span_counter(s, kCount);
                        });
                    }
                    // the same coordinates, group by group through the four-wide read
                    auto q = bench::library().entry<tovan_read4_fn>(l, t, quad_slot);
                    benchmark::RegisterBenchmark((base + "read4/" + tail).c_str(), [sc, q, ox, oy, dx, plain](benchmark::State& s) {
                        const __m128 vox = _mm_set1_ps(ox), voy = _mm_set1_ps(oy), vdx = _mm_set1_ps(dx);
                        for (auto _ : s) {
                            __m128 f = _mm_setr_ps(0, 1, 2, 3);
                            for (size_t g = 0; g < kCount / 4; ++g, f = _mm_add_ps(f, _mm_set1_ps(4.0f))) {
                                const QuadSample r = q(&sc->record, _mm_add_ps(vox, _mm_mul_ps(vdx, f)), voy);
                                if (plain) {
                                    for (int k = 0; k < 4; ++k) _mm_store_ps(&sc->dst[16 * g + 4 * size_t(k)], r.v[k]);
                                } else {
                                    for (int k = 0; k < 4; ++k) _mm_store_ps(&sc->plane[k][4 * g], r.v[k]);
                                }
                            }
                            benchmark::ClobberMemory();
                        }
                        bench::set_span_counter(s, kCount);
                    });
                    benchmark::RegisterBenchmark((base + "memcpy_16_bytes_per_sample/" + tail).c_str(), [sc](benchmark::State& s) {
                        for (auto _ : s) {
                            std::memcpy(sc->dst, sc->source, sizeof sc->dst);
                            benchmark::ClobberMemory();
                        }
                        bench::set_span_counter(s, kCount);
                    });
                    if (c.value != 1) continue;
                    for (const bool wide : {false, true}) {
                        if (wide && t != host::Tier::AVX10) continue;
                        const std::string what = wide ? "loads_and_stores_only_32_bytes/" : "loads_and_stores_only_16_bytes/";
                        const char* row = reinterpret_cast<const char*>(sc->image.pixel(0, int(c.oy)));
                        benchmark::RegisterBenchmark((base + what + tail).c_str(), [sc, plain, wide, row](benchmark::State& s) {
                            float* const planes[4] = {sc->plane[0], sc->plane[1], sc->plane[2], sc->plane[3]};
                            for (auto _ : s) {
                                if (plain) wide ? copy32_plain(row, sc->dst, kCount / 4) : copy16_plain(row, sc->dst, kCount / 4);
                                else wide ? copy32_transposed(row, planes, kCount / 4) : copy16_transposed(row, planes, kCount / 4);
                                benchmark::ClobberMemory();
                            }
                            bench::set_span_counter(s, kCount);
                        });
                    }
                    for (const bool wide : {false, true}) {
                        if (wide && t != host::Tier::AVX10) continue;
                        const std::string what = wide ? "store_only_32_byte_stores/" : "store_only_16_byte_stores/";
                        benchmark::RegisterBenchmark((base + what + tail).c_str(), [sc, plain, wide](benchmark::State& s) {
                            float* const planes[4] = {sc->plane[0], sc->plane[1], sc->plane[2], sc->plane[3]};
                            for (auto _ : s) {
                                if (plain) wide ? store32_plain(sc->dst, kCount / 4) : store16_plain(sc->dst, kCount / 4);
                                else wide ? store32_transposed(planes, kCount / 4) : store16_transposed(planes, kCount / 4);
                                benchmark::ClobberMemory();
                            }
                            bench::set_span_counter(s, kCount);
                        });
                    }
                }
            }
        }
    }
} register_spans;

}  // namespace
