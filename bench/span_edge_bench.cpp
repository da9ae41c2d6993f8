// Span reads of unnormalized linear clamp to edge: 1024-element spans of a
// 2112 x 1100 image per tier and layout, one per path (integer steps +-1 and
// +-2 along a row, the diagonal, the row blend, the general loop, a span 90 %
// outside the image), beside the generic span loop on the same line (value
// 26: the same sampling through normalized coordinates) and the same spans
// read group by group through the four-wide read of value 18, and, for the
// span mostly outside, the cost of its stores alone.  Every origin has
// fractions on both axes but the one-row cases ("one_row": y on a texel
// centre).  "time_per_sample" is the time of one span divided by 1024.
#include "read_bench.h"

namespace {

constexpr int kWidth = 2112, kHeight = 1100;
constexpr size_t kCount = 1024;

using bench::SpanScene;

struct Case {
    const char* name;
    float ox, oy, sx, sy;
};

const Case kCases[] = {
    {"row_dx+1", 40.3f, 500.7f, 1, 0},
    {"row_dx+1_one_row", 40.3f, 500.5f, 1, 0},
    {"row_dx-1", 1100.3f, 500.7f, -1, 0},
    {"row_dx+2", 20.3f, 500.7f, 2, 0},
    {"row_dx-2", 2080.3f, 500.7f, -2, 0},
    {"diagonal_1_1", 40.3f, 20.7f, 1, 1},
    {"row_blend_0.5", 40.3f, 500.7f, 0.5f, 0},
    {"row_blend_0.37", 40.3f, 500.7f, 0.37f, 0},
    {"general_0.6_0.8", 40.3f, 20.7f, 0.6f, 0.8f},      // the lanes of a group on different rows
    {"general_0.75_0.01", 40.3f, 500.7f, 0.75f, 0.01f},  // ... mostly on one pair of rows
    // the y steps about the general loop's choice between its two forms
    {"general_0.75_0.05", 40.3f, 500.7f, 0.75f, 0.05f},
    {"general_0.75_0.1", 40.3f, 200.7f, 0.75f, 0.1f},
    {"general_0.75_0.2", 40.3f, 200.7f, 0.75f, 0.2f},
    {"general_0.75_0.3", 40.3f, 200.7f, 0.75f, 0.3f},
    {"general_0.75_0.5", 40.3f, 200.7f, 0.75f, 0.5f},
    {"general_0.9_0.01", 40.3f, 500.7f, 0.9f, 0.01f},
    {"general_0.75_0.01_no_runs", 40.0f, 500.7f, 0.75f, 0.01f},
    {"general_1.1_-0.05", 40.3f, 500.7f, 1.1f, -0.05f},
    {"general_1.5_-0.02", 40.3f, 500.7f, 1.5f, -0.02f},
    {"general_2.05_0.01", 40.3f, 500.7f, 2.05f, 0.01f},
    {"general_0.4_0.01", 40.3f, 500.7f, 0.4f, 0.01f},
    {"general_-1.05_0.01", 1500.3f, 500.7f, -1.05f, 0.01f},
    {"outside_90%", -921.7f, 500.7f, 1, 0},
};

void set_counter(benchmark::State& state) { bench::set_span_counter(state, kCount); }

struct RegisterSpans {
    RegisterSpans() {
        static SpanScene scene(kWidth, kHeight, kCount);
        for (const Case& c : kCases) {
            for (host::Tier t : host::supported_tiers()) {
                for (host::Layout l : {host::Layout::Plain, host::Layout::Transposed}) {
                    const bool plain = l == host::Layout::Plain;
                    const std::string tail = std::string(host::tier_name(t)) + (plain ? "/plain" : "/transposed");
                    const __m128 origin = _mm_setr_ps(c.ox, c.oy, 0, 0), step = _mm_setr_ps(c.sx, c.sy, 0, 0);
                    const int span_slot = (plain ? TOVAN_PLAIN_READ_ARRAY_2D_FF : TOVAN_T_READ_ARRAY_2D_FF) + 18;
                    const int quad_slot = (plain ? TOVAN_PLAIN_READ4_2D_FF : TOVAN_T_READ4_2D_FF) + 18;
                    SpanScene* sc = &scene;
                    if (plain) {
                        auto fn = bench::library().entry<tovan_span_read_fn>(l, t, span_slot);
                        benchmark::RegisterBenchmark(("span_edge/" + std::string(c.name) + "/span/" + tail).c_str(),
                                                     [sc, fn, origin, step](benchmark::State& s) {
                                                         for (auto _ : s) {
                                                             fn(&sc->record, 0, kCount, sc->dst.data(), origin, step);
                                                             benchmark::ClobberMemory();
                                                         }
                                                         set_counter(s);
                                                     });
                    } else {
                        auto fn = bench::library().entry<tovan_span_read_transposed_fn>(l, t, span_slot);
                        benchmark::RegisterBenchmark(("span_edge/" + std::string(c.name) + "/span/" + tail).c_str(),
                                                     [sc, fn, origin, step](benchmark::State& s) {
                                                         for (auto _ : s) {
                                                             fn(&sc->record, 0, kCount, sc->plane[0].data(),
                                                                sc->plane[1].data(), sc->plane[2].data(),
                                                                sc->plane[3].data(), origin, step);
                                                             benchmark::ClobberMemory();
                                                         }
                                                         set_counter(s);
                                                     });
                    }
                    // the generic span loop on the same line: value 26 (normalized
                    // coordinates, the same sampling and the same four-wide paths)
                    {
                        const __m128 no = _mm_setr_ps(c.ox / kWidth, c.oy / kHeight, 0, 0);
                        const __m128 ns = _mm_setr_ps(c.sx / kWidth, c.sy / kHeight, 0, 0);
                        const int generic = (plain ? TOVAN_PLAIN_READ_ARRAY_2D_FF : TOVAN_T_READ_ARRAY_2D_FF) + 26;
                        auto pf = bench::library().entry<tovan_span_read_fn>(l, t, generic);
                        auto tf = bench::library().entry<tovan_span_read_transposed_fn>(l, t, generic);
                        benchmark::RegisterBenchmark(
                            ("span_edge/" + std::string(c.name) + "/generic_loop/" + tail).c_str(),
                            [sc, pf, tf, no, ns, plain](benchmark::State& s) {
                                for (auto _ : s) {
                                    if (plain) pf(&sc->record, 0, kCount, sc->dst.data(), no, ns);
                                    else tf(&sc->record, 0, kCount, sc->plane[0].data(), sc->plane[1].data(),
                                            sc->plane[2].data(), sc->plane[3].data(), no, ns);
                                    benchmark::ClobberMemory();
                                }
                                set_counter(s);
                            });
                    }
                    // the cost of the span's stores alone: one vector into every element
                    if (std::string(c.name) == "outside_90%")
                        benchmark::RegisterBenchmark(("span_edge/" + std::string(c.name) + "/stores/" + tail).c_str(),
                                                     [sc, plain](benchmark::State& s) {
                                                         const __m128 v = _mm_set1_ps(0.25f);
                                                         for (auto _ : s) {
                                                             if (plain) {
                                                                 for (size_t i = 0; i < kCount; ++i)
                                                                     _mm_store_ps(&sc->dst[4 * i], v);
                                                             } else {
                                                                 for (int k = 0; k < 4; ++k)
                                                                     for (size_t i = 0; i < kCount; i += 4)
                                                                         _mm_store_ps(&sc->plane[k][i], v);
                                                             }
                                                             benchmark::ClobberMemory();
                                                         }
                                                         set_counter(s);
                                                     });
                    // the same span through the four-wide read, group by group
                    auto q = bench::library().entry<tovan_read4_fn>(l, t, quad_slot);
                    benchmark::RegisterBenchmark(
                        ("span_edge/" + std::string(c.name) + "/read4_loop/" + tail).c_str(),
                        [sc, q, c, plain](benchmark::State& s) {
                            const __m128 ox = _mm_set1_ps(c.ox), oy = _mm_set1_ps(c.oy);
                            const __m128 sx = _mm_set1_ps(c.sx), sy = _mm_set1_ps(c.sy);
                            for (auto _ : s) {
                                __m128 f = _mm_setr_ps(0, 1, 2, 3);
                                for (size_t g = 0; g < kCount / 4; ++g, f = _mm_add_ps(f, _mm_set1_ps(4.0f))) {
                                    const QuadSample r = q(&sc->record, _mm_add_ps(ox, _mm_mul_ps(sx, f)),
                                                           _mm_add_ps(oy, _mm_mul_ps(sy, f)));
                                    if (plain) {
                                        for (int k = 0; k < 4; ++k) _mm_storeu_ps(&sc->dst[16 * g + 4 * k], r.v[k]);
                                    } else {
                                        for (int k = 0; k < 4; ++k) _mm_storeu_ps(&sc->plane[k][4 * g], r.v[k]);
                                    }
                                }
                                benchmark::ClobberMemory();
                            }
                            set_counter(s);
                        });
                }
            }
        }
    }
} register_spans;

}  // namespace
