// The shared object itself: what it exports, that nothing runs when it is
// loaded, and that its tables are read-only once the loader has relocated them.
#include "elf_image.h"
#include "tovan_host.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <set>
#include <string>

namespace {

// Checks the built library mostly from its ELF file, without loading it. The file is parsed on
// first use and kept in a static, so the tests share one read-only File and pointers into it stay
// valid. The tests compare its symbols, dynamic tags and segments with what is expected and can
// run in any order. The death test at the end loads the library for real and writes to its tables.
const elf_image::File& library() {
    static const elf_image::File f = elf_image::load(host::Library::default_path());
    return f;
}

// Values are slot counts, not bytes; the size check multiplies them by the pointer size.
const std::map<std::string, uint64_t>& expected_tables() {
    static const std::map<std::string, uint64_t> t = {
        {"__FunctionTable_AVX10", TOVAN_PLAIN_TABLE_SLOTS},
        {"__FunctionTable_SSE41", TOVAN_PLAIN_TABLE_SLOTS},
        {"__FunctionTable_SSE3", TOVAN_PLAIN_TABLE_SLOTS},
        {"__FunctionTableTransposed_AVX10", TOVAN_TRANSPOSED_TABLE_SLOTS},
        {"__FunctionTableTransposed_SSE41", TOVAN_TRANSPOSED_TABLE_SLOTS},
        {"__FunctionTableTransposed_SSE3", TOVAN_TRANSPOSED_TABLE_SLOTS},
    };
    return t;
}

TEST(Library, MatchesThisBuildsArchitecture) {
    EXPECT_EQ(library().is64, sizeof(void*) == 8);
}

TEST(Library, ExportsExactlyTheSixTables) {
    std::map<std::string, const elf_image::Symbol*> defined;
    // Undefined entries are imports and are left out, so the comparison sees what the library
    // itself provides.
    for (const elf_image::Symbol& s : library().dynamic_symbols)
        if (s.defined() && !s.name.empty()) defined[s.name] = &s;
    std::set<std::string> names;
    for (const auto& d : defined) names.insert(d.first);
    std::set<std::string> want;
    for (const auto& t : expected_tables()) want.insert(t.first);
    // Comparing whole sets catches an extra export as well as a missing table.
    EXPECT_EQ(names, want);
    for (const auto& [name, slots] : expected_tables()) {
        auto it = defined.find(name);
        // A missing table has already been reported by the comparison above; going on would
        // dereference end().
        if (it == defined.end()) continue;
        EXPECT_EQ(it->second->type, unsigned(STT_OBJECT)) << name;
        EXPECT_EQ(it->second->bind, unsigned(STB_GLOBAL)) << name;
        // 10 slots would have to give 80 bytes in a 64-bit build and 40 in a 32-bit one.
        EXPECT_EQ(it->second->size, slots * sizeof(void*)) << name;
    }
}

TEST(Library, RunsNothingWhenLoadedOrUnloaded) {
    const elf_image::File& f = library();
    EXPECT_FALSE(f.has_tag(DT_INIT));
    EXPECT_FALSE(f.has_tag(DT_FINI));
    // An absent size tag reads as 0, so a missing array and an empty one both pass.
    for (int64_t tag : {DT_PREINIT_ARRAYSZ, DT_INIT_ARRAYSZ, DT_FINI_ARRAYSZ})
        EXPECT_EQ(f.tag_value(tag), 0u) << "dynamic tag " << tag;
    // an array without its size tag would be of unknown size
    EXPECT_EQ(f.has_tag(DT_INIT_ARRAY), f.has_tag(DT_INIT_ARRAYSZ));
    EXPECT_EQ(f.has_tag(DT_PREINIT_ARRAY), f.has_tag(DT_PREINIT_ARRAYSZ));
}

TEST(Library, CodeIsNeverRelocated) {
    const elf_image::File& f = library();
    EXPECT_FALSE(f.has_tag(DT_TEXTREL));
    // Text relocations can be announced by the tag of their own or by this flag, so both are
    // checked.
    EXPECT_EQ(f.tag_value(DT_FLAGS) & DF_TEXTREL, 0u);
}

// With every relocation done at load time (BIND_NOW) the loader can make the
// whole relocated area read-only (RELRO) before the host sees a table.
TEST(Library, TablesAreReadOnlyOnceLoaded) {
    const elf_image::File& f = library();
    // Immediate binding can be recorded in three places, and one of them is enough.
    const bool now = (f.tag_value(DT_FLAGS) & DF_BIND_NOW) || (f.tag_value(DT_FLAGS_1) & DF_1_NOW) ||
                     f.has_tag(DT_BIND_NOW);
    EXPECT_TRUE(now);
    const elf_image::Segment* relro = f.segment(PT_GNU_RELRO);
    // Must stop the test when it fails, since relro is dereferenced below.
    ASSERT_NE(relro, nullptr);
    for (const elf_image::Symbol& s : f.dynamic_symbols) {
        if (expected_tables().count(s.name)) {
            EXPECT_TRUE(relro->contains(s.value, s.value + s.size)) << s.name << " lies outside RELRO";
        }
    }
    // nothing else stays writable: no global state besides the tables
    for (const elf_image::Segment& seg : f.segments) {
        if (seg.type == PT_LOAD && (seg.flags & PF_W)) {
            // A writable segment at 0x3000 with memsz 0x800 passes if RELRO covers 0x3000 to
            // 0x3800, and fails if RELRO ends at 0x3700.
            EXPECT_TRUE(relro->contains(seg.vaddr, seg.vaddr + seg.memsz))
                << "writable bytes at 0x" << std::hex << seg.vaddr << " outside RELRO";
        }
    }
}

TEST(LibraryDeathTest, WritingATableFaults) {
    for (host::Layout l : {host::Layout::Plain, host::Layout::Transposed})
        for (host::Tier t : {host::Tier::SSE3, host::Tier::SSE41, host::Tier::AVX10}) {
            // The statement runs in a child process, so the expected SIGSEGV does not end the test
            // run. If the write succeeds, the child is not killed by the signal and the
            // expectation fails.
            EXPECT_EXIT(
                {
                    host::Library lib;
                    volatile tovan_entry* slot = const_cast<tovan_entry*>(lib.table(l, t)) + 1;
                    *slot = nullptr;
                },
                testing::KilledBySignal(SIGSEGV), "")
                << host::Library::symbol(l, t);
        }
}

}  // namespace
