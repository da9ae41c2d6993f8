// Span reads along slanted lines, timed: the cases of bench/slant.h.
// "time_per_sample" is the time of the whole image divided by its texels.
// Run with repetitions for the minimum and the spread (largest repetition
// over the smallest) of each case:
//     --benchmark_filter=Slant/ --benchmark_repetitions=7
//     --benchmark_min_time=0.05 --benchmark_min_warmup_time=0.02
//     --benchmark_enable_random_interleaving=true
//     --benchmark_report_aggregates_only=true
// With TOVAN_BASELINE naming other builds of the library, every case runs
// for each ("/new", "/base", ...), so that one run compares them under the
// same load.  bench/count/slant_count.cpp counts the instructions of the
// same cases.
#include "slant.h"

namespace {

const bool registered = [] {
    const auto libs = bench::libraries();
    slant::each_case([&](const slant::Case& c) {
        for (const auto& [tag, lib] : libs) {
            const host::Library* p = lib;
            benchmark::RegisterBenchmark(c.name(tag).c_str(),
                                         [p, c](benchmark::State& s) {
                                             slant::Walk w(*p, c);
                                             for (auto _ : s) {
                                                 w.pass();
                                                 benchmark::ClobberMemory();
                                             }
                                             bench::set_span_counter(s, w.samples());
                                         })
                ->ComputeStatistics("min", bench::minimum)
                ->ComputeStatistics("spread", bench::spread);
        }
    });
    return true;
}();

}  // namespace
