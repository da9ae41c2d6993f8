// Demo host: lists the tiers this processor runs and exercises the plug-in.
#include "tovan_host.h"

#include <cstdio>
#include <exception>

int main() try {
    host::Library lib;
    std::printf("tiers this processor runs:");
    for (host::Tier t : host::supported_tiers()) std::printf(" %s", host::tier_name(t));
    host::Tier best = host::best_tier();
    std::printf("\nusing %s (%s, %s)\n", host::tier_name(best),
                host::Library::symbol(host::Layout::Plain, best),
                host::Library::symbol(host::Layout::Transposed, best));
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "demo: %s\n", e.what());
    return 1;
}
