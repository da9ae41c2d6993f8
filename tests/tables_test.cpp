// Table layout: every slot's handler recomputed from the rule table.
#include "tovan_host.h"

#include <gtest/gtest.h>

TEST(Tables, LoadAndExport) {
    host::Library lib;
    for (host::Tier t : {host::Tier::SSE3, host::Tier::SSE41, host::Tier::AVX10})
        for (host::Layout l : {host::Layout::Plain, host::Layout::Transposed})
            EXPECT_NE(lib.table(l, t), nullptr);
}
