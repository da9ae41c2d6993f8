// Span reads of bilinear clamp to border (value 17) along 1024 elements of a
// 2048 x 1024 image, per tier and layout: integer steps with a fractional
// origin (the one-row interior), step 0.5 (the row blend), a fractional
// slanted step (the border blend loop), the diagonal (1, 1), spans half and
// 90 % outside the image and one wholly outside; beside the generic span loop of
// the same span (value 25, the same read on normalized coordinates, whose
// span entry is the generic loop over the four-wide read) and the
// four-wide read of value 17 called once per group; and the destination's
// stores alone.  "time_per_sample" is the time of one span divided by its 1024
// elements.
#include "read_bench.h"

#include <cstring>

namespace {

constexpr int kWidth = 2048, kHeight = 1024;
constexpr size_t kCount = 1024;

bench::SpanScene& scene() {
    static bench::SpanScene s(kWidth, kHeight, kCount);
    return s;
}

struct Case {
    const char* name;
    float ox, oy, dx, dy;
};

const Case kCases[] = {
    {"row_dx1", 300.3f, 500.7f, 1.0f, 0.0f},
    {"row_dx-1", 1500.3f, 500.7f, -1.0f, 0.0f},
    {"row_dx2", 3.3f, 500.7f, 2.0f, 0.0f},
    {"row_dx-2", 2040.3f, 500.7f, -2.0f, 0.0f},
    {"row_dx1_centres", 300.5f, 500.5f, 1.0f, 0.0f},
    {"row_blend_0.5", 300.3f, 500.7f, 0.5f, 0.0f},
    {"blend_loop", 300.3f, 200.7f, 0.7f, 0.3f},
    {"diagonal_1_1", 300.3f, 0.7f, 1.0f, 1.0f},
    {"half_outside", -511.7f, 500.7f, 1.0f, 0.0f},
    {"outside_90%", -921.7f, 500.7f, 1.0f, 0.0f},
    {"wholly_outside", -2000.3f, 500.7f, 1.0f, 0.0f},
};

// the span entry of value v, layout l, tier t; normalized values take the
// case divided by the extent (exact: powers of two)
void run_span(benchmark::State& state, host::Layout l, host::Tier t, unsigned v, const Case& c) {
    bench::SpanScene& s = scene();
    const float sx = (v & 8u) ? 1.0f / float(kWidth) : 1.0f, sy = (v & 8u) ? 1.0f / float(kHeight) : 1.0f;
    const __m128 o = _mm_setr_ps(c.ox * sx, c.oy * sy, 0.0f, 0.0f), st = _mm_setr_ps(c.dx * sx, c.dy * sy, 0.0f, 0.0f);
    const host::Library& lib = bench::library();
    if (l == host::Layout::Plain) {
        auto fn = lib.entry<tovan_span_read_fn>(l, t, TOVAN_PLAIN_READ_ARRAY_2D_FF + int(v));
        float* d = s.dst.data();
        for (auto _ : state) {
            benchmark::DoNotOptimize(fn(&s.record, 0, kCount, d, o, st));
            benchmark::ClobberMemory();
        }
    } else {
        auto fn = lib.entry<tovan_span_read_transposed_fn>(l, t, TOVAN_T_READ_ARRAY_2D_FF + int(v));
        float* d[4];
        for (int i = 0; i < 4; ++i) d[i] = s.plane[i].data();
        for (auto _ : state) {
            benchmark::DoNotOptimize(fn(&s.record, 0, kCount, d[0], d[1], d[2], d[3], o, st));
            benchmark::ClobberMemory();
        }
    }
    bench::set_span_counter(state, kCount);
}

// the four-wide read of value 17 once per group at the span's coordinates
void run_read4(benchmark::State& state, host::Layout l, host::Tier t, const Case& c) {
    bench::SpanScene& s = scene();
    const int slot = (l == host::Layout::Plain ? TOVAN_PLAIN_READ4_2D_FF : TOVAN_T_READ4_2D_FF) + 17;
    auto fn = bench::library().entry<tovan_read4_fn>(l, t, slot);
    std::vector<__m128> xs, ys;
    for (size_t g = 0; g < kCount / 4; ++g) {
        float x[4], y[4];
        for (int k = 0; k < 4; ++k) {
            const float f = float(4 * g + size_t(k));
            x[k] = c.ox + c.dx * f, y[k] = c.oy + c.dy * f;
        }
        xs.push_back(_mm_loadu_ps(x)), ys.push_back(_mm_loadu_ps(y));
    }
    float* out = s.dst.data();
    for (auto _ : state) {
        for (size_t g = 0; g < kCount / 4; ++g) {
            const QuadSample q = fn(&s.record, xs[g], ys[g]);
            std::memcpy(out + 16 * g, &q, sizeof q);
        }
        benchmark::ClobberMemory();
    }
    bench::set_span_counter(state, kCount);
}

// The stores alone: every group of the destination written as zeros with
// aligned 16-byte stores, what a span wholly outside the image must cost.
void run_stores(benchmark::State& state, host::Layout l) {
    bench::SpanScene& s = scene();
    const __m128 z = _mm_setzero_ps();
    for (auto _ : state) {
        if (l == host::Layout::Plain) {
            for (float *p = s.dst.data(), *e = p + 4 * kCount; p != e; p += 16) {
                benchmark::DoNotOptimize(p);
                _mm_store_ps(p, z), _mm_store_ps(p + 4, z), _mm_store_ps(p + 8, z), _mm_store_ps(p + 12, z);
            }
        } else {
            for (size_t i = 0; i < kCount; i += 4) {
                benchmark::DoNotOptimize(i);
                for (int c = 0; c < 4; ++c) _mm_store_ps(s.plane[c].data() + i, z);
            }
        }
        benchmark::ClobberMemory();
    }
    bench::set_span_counter(state, kCount);
}

// Interleaved: for each case and layout, every tier's fast path, generic
// loop and four-wide read one after the other.
const bool registered = [] {
    for (const Case& c : kCases)
        for (host::Layout l : {host::Layout::Plain, host::Layout::Transposed}) {
            const std::string layout = l == host::Layout::Plain ? "plain" : "transposed";
            for (host::Tier t : host::supported_tiers()) {
                const std::string tail = std::string(c.name) + "/" + layout + "/" + host::tier_name(t);
                benchmark::RegisterBenchmark(("BorderSpan/fast/" + tail).c_str(),
                                             [l, t, c](benchmark::State& s) { run_span(s, l, t, 17, c); });
                benchmark::RegisterBenchmark(("BorderSpan/generic25/" + tail).c_str(),
                                             [l, t, c](benchmark::State& s) { run_span(s, l, t, 25, c); });
                benchmark::RegisterBenchmark(("BorderSpan/read4/" + tail).c_str(),
                                             [l, t, c](benchmark::State& s) { run_read4(s, l, t, c); });
            }
        }
    for (host::Layout l : {host::Layout::Plain, host::Layout::Transposed})
        benchmark::RegisterBenchmark(
            (std::string("BorderSpan/stores/") + (l == host::Layout::Plain ? "plain" : "transposed")).c_str(),
            [l](benchmark::State& s) { run_stores(s, l); });
    return true;
}();

}  // namespace
