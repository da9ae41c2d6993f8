// Instructions per sample of the slanted-line span cases (bench/slant.h),
// for callgrind, whose counts are exact where timings on a shared machine
// are not.  Every case whose name matches the regular expression argv[1]
// (every build of bench::libraries(), as the benchmark runs them) reads its
// image once inside tovan_count_case, and its name and sample count are
// printed, a line each, in that order.  Run under
//     valgrind --tool=callgrind --collect-atstart=no
//              --toggle-collect=tovan_count_case --dump-after=tovan_count_case
// callgrind writes one profile per case, in the same order: its total over
// the samples is the case's instructions per sample.  tools/count-slant does
// this and prints the table.
#include "slant.h"

#include <cstdio>
#include <regex>

extern "C" __attribute__((noinline)) void tovan_count_case(slant::Walk* w) { w->pass(); }

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s REGEX\n", argv[0]);
        return 2;
    }
    const std::regex filter(argv[1]);
    const auto libs = bench::libraries();
    slant::each_case([&](const slant::Case& c) {
        for (const auto& [tag, lib] : libs) {
            const std::string name = c.name(tag);
            if (!std::regex_search(name, filter)) continue;
            slant::Walk w(*lib, c);
            tovan_count_case(&w);
            std::printf("%s %zu\n", name.c_str(), w.samples());
            std::fflush(stdout);
        }
    });
    return 0;
}
