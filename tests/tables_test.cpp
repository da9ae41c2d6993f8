// The six tables, slot by slot, against a model written here from the table
// layout and the sampler-value rules (kept apart from the library's own
// builder, so that a slip in one is not copied into the other).
#include "elf_image.h"
#include "tovan_host.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

using host::Layout;
using host::Tier;

// ---- sampler-value rules ------------------------------------------------------

enum Reason : int {
    // Sits outside the range of the reasons, which run from 0 to 12, so a reason can index
    // kReasonNames directly and kReasons comes out as their number. Being the lowest value, it
    // also makes valid slots sort ahead of handlers in Expected's order.
    Valid = -1,
    unknown_mip_mode,
    anisotropic_mip_filtering_is_not_a_feature_of_OpenCL_1_0,
    linear_mip_filtering_is_not_a_feature_of_OpenCL_1_0,
    unknown_filter_mode,
    anisotropic_filtering_is_not_a_feature_of_OpenCL_1_0,
    unknown_address_mode,
    integer_coords_may_not_use_clamp_repeat,
    integer_coords_may_not_use_clamp_mirrored_repeat,
    integer_coords_may_not_use_normalized_coords,
    integer_coords_must_use_nearest_filter_mode,
    read_imagei_and_read_imageu_must_use_nearest_filter_mode,
    clamp_repeat_must_use_normalized_coords,
    clamp_mirrored_repeat_must_use_normalized_coords,
    kReasons
};

// Must keep the order of the enumerators in Reason, since a reason is the index. The strings are
// more than labels: HandlersAreNamedAfterTheirReason looks for them in the library's symbols, and
// the trap tests take their names from them.
const char* const kReasonNames[kReasons] = {
    "unknown_mip_mode",
    "anisotropic_mip_filtering_is_not_a_feature_of_OpenCL_1_0",
    "linear_mip_filtering_is_not_a_feature_of_OpenCL_1_0",
    "unknown_filter_mode",
    "anisotropic_filtering_is_not_a_feature_of_OpenCL_1_0",
    "unknown_address_mode",
    "integer_coords_may_not_use_clamp_repeat",
    "integer_coords_may_not_use_clamp_mirrored_repeat",
    "integer_coords_may_not_use_normalized_coords",
    "integer_coords_must_use_nearest_filter_mode",
    "read_imagei_and_read_imageu_must_use_nearest_filter_mode",
    "clamp_repeat_must_use_normalized_coords",
    "clamp_mirrored_repeat_must_use_normalized_coords",
};

// Takes Valid or a reason below kReasons; other numbers would index outside the array, as there is
// no range check.
std::string reason_name(int r) { return r == Valid ? "valid" : kReasonNames[r]; }

// Block kinds, as bits so that a rule can name several.
enum Kind : unsigned { FloatBlock = 1, IntCoordBlock = 2, IntDataBlock = 4, Single = 8 };
// Leaves out Single: a one-slot field has no sampler value to judge, and model() never asks the
// rules about it.
constexpr unsigned kAllBlocks = FloatBlock | IntCoordBlock | IntDataBlock;

// A sampler value split into its bit fields: address in bits 0 to 2, normalized in bit 3, filter
// in bits 4 and 5, mip in bits 6 and 7.
struct Fields {
    unsigned address, normalized, filter, mip;
};
// For example 20 = 0b00010100 gives address 4, normalized 0, filter 1, mip 0, and 0x45 gives
// address 5, normalized 0, filter 0, mip 1.
Fields fields(unsigned v) { return {v & 7u, (v >> 3) & 1u, (v >> 4) & 3u, (v >> 6) & 3u}; }

// One row of the rule list. Order is part of the meaning: 0x70 has both mip 1 and filter 3 and
// gets the linear-mip reason only because the mip rows stand above the filter rows.
struct Rule {
    // Mask of Kind bits; the row is passed over for a block whose kind is not in it.
    unsigned kinds;
    // A plain function pointer is enough because the lambdas in the list capture nothing.
    bool (*when)(Fields);
    Reason reason;
};

// First rule that a value meets picks its handler; a value meeting none is valid.
const Rule kRules[] = {
    {kAllBlocks, [](Fields f) { return f.mip == 3; }, unknown_mip_mode},
    {kAllBlocks, [](Fields f) { return f.mip == 2; }, anisotropic_mip_filtering_is_not_a_feature_of_OpenCL_1_0},
    {kAllBlocks, [](Fields f) { return f.mip == 1; }, linear_mip_filtering_is_not_a_feature_of_OpenCL_1_0},
    {kAllBlocks, [](Fields f) { return f.filter == 3; }, unknown_filter_mode},
    {kAllBlocks, [](Fields f) { return f.filter == 2; }, anisotropic_filtering_is_not_a_feature_of_OpenCL_1_0},
    {kAllBlocks, [](Fields f) { return f.address >= 5; }, unknown_address_mode},
    {IntCoordBlock, [](Fields f) { return f.address == 3; }, integer_coords_may_not_use_clamp_repeat},
    {IntCoordBlock, [](Fields f) { return f.address == 4; }, integer_coords_may_not_use_clamp_mirrored_repeat},
    {IntCoordBlock, [](Fields f) { return f.normalized == 1; }, integer_coords_may_not_use_normalized_coords},
    {IntCoordBlock, [](Fields f) { return f.filter == 1; }, integer_coords_must_use_nearest_filter_mode},
    {IntDataBlock, [](Fields f) { return f.filter == 1; }, read_imagei_and_read_imageu_must_use_nearest_filter_mode},
    {FloatBlock | IntDataBlock, [](Fields f) { return f.normalized == 0 && f.address == 3; },
     clamp_repeat_must_use_normalized_coords},
    {FloatBlock | IntDataBlock, [](Fields f) { return f.normalized == 0 && f.address == 4; },
     clamp_mirrored_repeat_must_use_normalized_coords},
};

// Two integer-data blocks hold the mirrored-repeat handler at value 20
// (unnormalized, linear, mirrored repeat) in place of the nearest-filter one.
constexpr unsigned kMirrorExceptionValue = 20;

// Returns a Reason, or Valid, for one value in a block of one kind. In an integer-data block,
// value 19 (address 3, unnormalized, linear) meets both the nearest-filter row and the
// clamp-repeat row, and the earlier nearest-filter row decides.
int rule_reason(Kind kind, unsigned v, bool mirror_exception) {
    // Has to come before the loop: value 20 also meets the nearest-filter row for integer data,
    // which would otherwise return first.
    if (mirror_exception && v == kMirrorExceptionValue) return clamp_mirrored_repeat_must_use_normalized_coords;
    for (const Rule& r : kRules)
        if ((r.kinds & kind) && r.when(fields(v))) return r.reason;
    return Valid;
}

// ---- table layouts ------------------------------------------------------------

struct Field {
    // Slot of the block's value 0, so value v of the block is at start + v. FieldsTileEachTable
    // checks that each start follows on from the field before it.
    int start;
    const char* name;
    // Decides two things: which rules apply to the block and, through width(), whether it takes
    // 256 slots or one.
    Kind kind;
    // Set for the blocks where value 20 gets the mirrored-repeat reason, which are read_3d_if and
    // read_2d_arr_if.
    bool mirror_exception = false;
    const char* copies = nullptr;  // 1D blocks: the 2D block whose pointers they hold
};

// Four blocks of 256 and three single slots, 1027 in all. The starts are written out rather than
// summed, so that a wrong one shows up in FieldsTileEachTable instead of silently moving the later
// fields.
const std::vector<Field> kPlainFields = {
    {0, "read4_2d_ff", FloatBlock},
    {256, "read4_3d_ff", FloatBlock},
    {512, "write4_2d_fi", Single},
    {513, "read_array_2d_ff", FloatBlock},
    {769, "write_array_2d_fi", Single},
    {770, "read8_2d_ff", FloatBlock},
    {1026, "write8_2d_fi", Single},
};

// Twenty-four blocks of 256 (nine float, nine integer-coordinate, six integer-data) and eleven
// single slots, 6155 in all. SlotsPerReason relies on these numbers of blocks.
const std::vector<Field> kTransposedFields = {
    {0, "read_1d_ff", FloatBlock, false, "read_2d_ff"},
    {256, "read_2d_fi", IntCoordBlock},
    {512, "read_2d_ff", FloatBlock},
    {768, "read4_2d_ff", FloatBlock},
    {1024, "read_3d_fi", IntCoordBlock},
    {1280, "read_3d_ff", FloatBlock},
    {1536, "read4_3d_ff", FloatBlock},
    {1792, "read_1d_arr_ff", FloatBlock, false, "read_2d_arr_ff"},
    {2048, "read_2d_arr_fi", IntCoordBlock},
    {2304, "read_2d_arr_ff", FloatBlock},
    {2560, "write_2d_fi", Single},
    {2561, "write4_2d_fi", Single},
    {2562, "write_3d_fi", Single},
    {2563, "read_array_2d_ff", FloatBlock},
    {2819, "write_array_2d_fi", Single},
    {2820, "read_2d_ii", IntCoordBlock},
    {3076, "read_2d_if", IntDataBlock},
    {3332, "read_3d_ii", IntCoordBlock},
    {3588, "read_3d_if", IntDataBlock, true},
    {3844, "read_2d_arr_ii", IntCoordBlock},
    {4100, "read_2d_arr_if", IntDataBlock, true},
    {4356, "write_2d_ii", Single},
    {4357, "write_3d_ii", Single},
    {4358, "read_2d_ui", IntCoordBlock},
    {4614, "read_2d_uf", IntDataBlock},
    {4870, "read_3d_ui", IntCoordBlock},
    {5126, "read_3d_uf", IntDataBlock},
    {5382, "read_2d_arr_ui", IntCoordBlock},
    {5638, "read_2d_arr_uf", IntDataBlock},
    {5894, "write_2d_ui", Single},
    {5895, "write_3d_ui", Single},
    {5896, "convert_pixel", Single},
    {5897, "read8_2d_ff", FloatBlock},
    {6153, "write8_2d_fi", Single},
    {6154, "write8_array_2d_fi", Single},
};

// The 1D blocks hold entries of their own at these two values.
constexpr unsigned kOneDValues[] = {17, 25};
// The two values differ only in the normalized bit: both have address 1 and linear filter.
bool one_d_own(unsigned v) { return v == kOneDValues[0] || v == kOneDValues[1]; }

const std::vector<Field>& fields_of(Layout l) { return l == Layout::Plain ? kPlainFields : kTransposedFields; }
int width(const Field& f) { return f.kind == Single ? 1 : 256; }

// What one slot should hold: a handler, or the entry `value` of field `owner`.
struct Expected {
    // Valid means that owner and value name the entry. For a handler the tests go by the reason
    // alone, although model() fills in the other two as well.
    int reason = Valid;
    std::string owner;
    unsigned value = 0;
    // Needed because Expected serves as a map key and a set element. Comparing reason first puts
    // valid keys ahead of handler keys, so the first element of a mixed set is a valid one.
    bool operator<(const Expected& o) const {
        return std::tie(reason, owner, value) < std::tie(o.reason, o.owner, o.value);
    }
};

// Builds the expected content of each slot of one layout. The tier is no argument, since the same
// model is held against the tables of all three tiers.
std::vector<Expected> model(Layout l) {
    std::vector<Expected> out(host::Library::slots(l));
    for (const Field& f : fields_of(l))
        for (int v = 0; v < width(f); ++v) {
            // The checked at() makes a field that runs past the library's slot count throw instead
            // of writing outside the vector.
            Expected& e = out.at(f.start + v);
            // Keeps the defaults Valid and value 0, so the field's name alone identifies the
            // entry.
            if (f.kind == Single) { e.owner = f.name; continue; }
            e.reason = rule_reason(f.kind, v, f.mirror_exception);
            e.value = v;
            e.owner = f.name;
            // Gives a copied slot the same key as its source, which makes SlotsMatchTheModel
            // demand equal pointers. Slot 1 (read_1d_ff, value 1) becomes read_2d_ff value 1, the
            // same as slot 513, while slot 17 keeps read_1d_ff as its owner.
            if (e.reason == Valid && f.copies && !one_d_own(v)) e.owner = f.copies;
        }
    return out;
}

// ---- the loaded tables ----------------------------------------------------------

const Tier kTiers[] = {Tier::SSE3, Tier::SSE41, Tier::AVX10};
const Layout kLayouts[] = {Layout::Plain, Layout::Transposed};

// Built on first use and then shared by all tests of this file, so pointers taken in different
// tests and helpers come from one library object.
const host::Library& lib() {
    static const host::Library l;
    return l;
}

// Copies a table into a vector of the layout's slot count, so that callers can walk it by size and
// index it in step with model().
std::vector<tovan_entry> slots(Layout l, Tier t) {
    const tovan_entry* table = lib().table(l, t);
    return std::vector<tovan_entry>(table, table + host::Library::slots(l));
}

std::string where(Layout l, Tier t, int slot) {
    return std::string(host::Library::symbol(l, t)) + "[" + std::to_string(slot) + "]";
}

// ---- the model against the rules' stated consequences ---------------------------

TEST(TableModel, FieldsTileEachTable) {
    // Each field must begin where the one before it ended, and the last must end at the library's
    // slot count. Together this rules out gaps and overlaps, which model() would otherwise turn
    // into default or overwritten slots.
    for (Layout l : kLayouts) {
        int next = 0;
        for (const Field& f : fields_of(l)) {
            EXPECT_EQ(f.start, next) << f.name;
            next = f.start + width(f);
        }
        EXPECT_EQ(next, host::Library::slots(l));
    }
}

// Checks the rules against value lists written out by hand. Float blocks allow addresses 0 to 2
// unnormalized and 0 to 4 normalized, with either filter: (3 + 5) * 2 = 16 values. Integer data
// allows only the nearest half of these, and integer coordinates only addresses 0 to 2,
// unnormalized and nearest.
TEST(TableModel, ValidValuesPerBlockKind) {
    const std::map<Kind, std::vector<unsigned>> valid = {
        {FloatBlock, {0, 1, 2, 8, 9, 10, 11, 12, 16, 17, 18, 24, 25, 26, 27, 28}},
        {IntCoordBlock, {0, 1, 2}},
        {IntDataBlock, {0, 1, 2, 8, 9, 10, 11, 12}},
    };
    for (const auto& [kind, values] : valid) {
        std::vector<unsigned> got;
        // The exception flag can stay false here, since value 20 is a handler in integer-data
        // blocks with or without it.
        for (unsigned v = 0; v < 256; ++v)
            if (rule_reason(kind, v, false) == Valid) got.push_back(v);
        EXPECT_EQ(got, values) << "kind " << kind;
    }
}

// Counts handler slots per reason as a check on rule order as well as rule content. A reason takes
// only what earlier rules leave: each mip mode covers 64 values of a block, so 24 transposed
// blocks give 1536, while an unknown address is left with 3 addresses * 2 normalized * 2 filters =
// 12 per block, or 288.
TEST(TableModel, SlotsPerReason) {
    struct Count { Reason reason; int plain, transposed; };
    // The exception shows in two rows. Six integer-data blocks with 10 linear values each would
    // give 60 nearest-filter slots; two of them move to the mirrored-repeat reason, leaving 58
    // there and making 24 + 2 = 26 here.
    const Count counts[] = {
        {unknown_mip_mode, 256, 1536},
        {anisotropic_mip_filtering_is_not_a_feature_of_OpenCL_1_0, 256, 1536},
        {linear_mip_filtering_is_not_a_feature_of_OpenCL_1_0, 256, 1536},
        {unknown_filter_mode, 64, 384},
        {anisotropic_filtering_is_not_a_feature_of_OpenCL_1_0, 64, 384},
        {unknown_address_mode, 48, 288},
        {integer_coords_may_not_use_clamp_repeat, 0, 36},
        {integer_coords_may_not_use_clamp_mirrored_repeat, 0, 36},
        {integer_coords_may_not_use_normalized_coords, 0, 54},
        {integer_coords_must_use_nearest_filter_mode, 0, 27},
        {read_imagei_and_read_imageu_must_use_nearest_filter_mode, 0, 58},
        {clamp_repeat_must_use_normalized_coords, 8, 24},
        {clamp_mirrored_repeat_must_use_normalized_coords, 8, 26},
    };
    for (Layout l : kLayouts) {
        std::map<int, int> model_count;
        for (const Expected& e : model(l)) ++model_count[e.reason];
        int handlers = 0;
        for (const Count& c : counts) {
            const int want = l == Layout::Plain ? c.plain : c.transposed;
            // Indexing the map adds a zero for a reason the layout lacks, which is what the
            // integer reasons need in the plain layout.
            EXPECT_EQ(model_count[c.reason], want) << reason_name(c.reason);
            handlers += want;
        }
        EXPECT_EQ(handlers, l == Layout::Plain ? 960 : 5925);
        // Valid entries of the blocks plus the single slots. Plain has 4 * 16 + 3; transposed has
        // 9 * 16 + 9 * 3 + 6 * 8 = 219, plus 11. With the handlers these add up to the full
        // tables, 1027 and 6155.
        EXPECT_EQ(model_count[Valid], l == Layout::Plain ? 64 + 3 : 219 + 11);
    }
}

// Single values whose handler is stated outright.
TEST(TableModel, NamedCases) {
    // A case applies to each block whose kind is in the mask, or only to the named block when
    // block is not null.
    struct Case { unsigned kinds; const char* block; unsigned value; int reason; };
    const Case cases[] = {
        {kAllBlocks, nullptr, 255, unknown_mip_mode},
        {kAllBlocks, nullptr, 0x30, unknown_filter_mode},
        {kAllBlocks, nullptr, 0x20, anisotropic_filtering_is_not_a_feature_of_OpenCL_1_0},
        {kAllBlocks, nullptr, 0x45, linear_mip_filtering_is_not_a_feature_of_OpenCL_1_0},
        {kAllBlocks, nullptr, 0x70, linear_mip_filtering_is_not_a_feature_of_OpenCL_1_0},
        {IntCoordBlock, nullptr, 11, integer_coords_may_not_use_clamp_repeat},
        {IntCoordBlock, nullptr, 24, integer_coords_may_not_use_normalized_coords},
        {IntCoordBlock, nullptr, 16, integer_coords_must_use_nearest_filter_mode},
        {IntDataBlock, nullptr, 19, read_imagei_and_read_imageu_must_use_nearest_filter_mode},
        {IntDataBlock, nullptr, 3, clamp_repeat_must_use_normalized_coords},
        {IntDataBlock, "read_2d_if", 20, read_imagei_and_read_imageu_must_use_nearest_filter_mode},
        {IntDataBlock, "read_2d_uf", 20, read_imagei_and_read_imageu_must_use_nearest_filter_mode},
        {IntDataBlock, "read_3d_uf", 20, read_imagei_and_read_imageu_must_use_nearest_filter_mode},
        {IntDataBlock, "read_2d_arr_uf", 20, read_imagei_and_read_imageu_must_use_nearest_filter_mode},
        {IntDataBlock, "read_3d_if", 20, clamp_mirrored_repeat_must_use_normalized_coords},
        {IntDataBlock, "read_2d_arr_if", 20, clamp_mirrored_repeat_must_use_normalized_coords},
        {FloatBlock, nullptr, 3, clamp_repeat_must_use_normalized_coords},
        {FloatBlock, nullptr, 19, clamp_repeat_must_use_normalized_coords},
        {FloatBlock, nullptr, 4, clamp_mirrored_repeat_must_use_normalized_coords},
        {FloatBlock, nullptr, 20, clamp_mirrored_repeat_must_use_normalized_coords},
        {FloatBlock, nullptr, 5, unknown_address_mode},
        {FloatBlock, nullptr, 6, unknown_address_mode},
        {FloatBlock, nullptr, 7, unknown_address_mode},
        {FloatBlock, nullptr, 13, unknown_address_mode},
        {FloatBlock, nullptr, 14, unknown_address_mode},
        {FloatBlock, nullptr, 15, unknown_address_mode},
        {FloatBlock, nullptr, 21, unknown_address_mode},
        {FloatBlock, nullptr, 22, unknown_address_mode},
        {FloatBlock, nullptr, 23, unknown_address_mode},
        {FloatBlock, nullptr, 29, unknown_address_mode},
        {FloatBlock, nullptr, 30, unknown_address_mode},
        {FloatBlock, nullptr, 31, unknown_address_mode},
        {FloatBlock, "read_2d_ff", 17, Valid},
        {FloatBlock, "read_1d_ff", 17, Valid},
    };
    for (Layout l : kLayouts) {
        const std::vector<Expected> m = model(l);
        for (const Case& c : cases)
            for (const Field& f : fields_of(l)) {
                // A case may match nothing in one layout: the plain one has no integer blocks, so
                // those cases are checked in the transposed layout alone.
                if (!(f.kind & c.kinds) || (c.block && std::string(c.block) != f.name)) continue;
                EXPECT_EQ(reason_name(m[f.start + c.value].reason), reason_name(c.reason))
                    << f.name << " value " << c.value;
            }
    }
}

// ---- the loaded tables against the model ----------------------------------------

// Slots that should hold the same function do, and slots that should hold
// different functions do not (one placeholder may still stand for every
// unbuilt value of a block).
TEST(Tables, SlotsMatchTheModel) {
    // Looks at the pointers from both sides. One map goes from expected key to pointer and catches
    // a key with two functions; the other goes from pointer to keys and catches a function with
    // two meanings. Both start afresh for each table, so nothing is compared across tiers here.
    for (Layout l : kLayouts) {
        const std::vector<Expected> m = model(l);
        for (Tier t : kTiers) {
            const std::vector<tovan_entry> s = slots(l, t);
            std::map<Expected, tovan_entry> by_expected;
            std::map<tovan_entry, std::set<Expected>> by_pointer;
            for (size_t i = 0; i < s.size(); ++i) {
                // Stops the whole test at the first null slot, since a null pointer would only
                // blur the comparisons that follow.
                ASSERT_NE(s[i], nullptr) << where(l, t, i);
                // a handler is one function for its reason, wherever it stands
                const Expected key = m[i].reason == Valid ? m[i] : Expected{m[i].reason, "", 0};
                // The first slot with a key sets the pointer, because emplace leaves an existing
                // entry alone; later slots with that key must agree with it.
                auto [it, fresh] = by_expected.emplace(key, s[i]);
                EXPECT_TRUE(fresh || it->second == s[i])
                    << where(l, t, i) << " differs from an earlier slot of " << reason_name(key.reason) << " "
                    << key.owner << " " << key.value;
                by_pointer[s[i]].insert(key);
            }
            // Counts, for each owner, the functions that serve more than one of its values.
            std::map<std::string, int> shared_in_block;
            for (const auto& [ptr, keys] : by_pointer) {
                // A function with a single key is the normal case, however many slots hold it.
                if (keys.size() == 1) continue;
                const Expected& first = *keys.begin();
                bool one_block_valid = first.reason == Valid;
                // Sharing is accepted only if every key is valid and has the same owner. A handler
                // standing in for an entry, two reasons with one function, or entries of two
                // blocks with one function all clear the flag.
                for (const Expected& k : keys) one_block_valid &= k.reason == Valid && k.owner == first.owner;
                EXPECT_TRUE(one_block_valid) << host::Library::symbol(l, t) << ": one function serves "
                                             << reason_name(first.reason) << " " << first.owner << " and "
                                             << reason_name(keys.rbegin()->reason) << " "
                                             << keys.rbegin()->owner;
                if (one_block_valid) {
                    // Allows a block one placeholder and no more: a second function shared between
                    // values of the same owner brings the count to 2 and fails.
                    EXPECT_EQ(++shared_in_block[first.owner], 1)
                        << host::Library::symbol(l, t) << ": values of " << first.owner
                        << " share more than one function";
                }
            }
        }
    }
}

// Plain tables have 8 handlers and not 13 because five reasons arise only in integer-coordinate or
// integer-data blocks. Counting distinct pointers also shows that no two reasons share a function.
TEST(Tables, DistinctHandlersPerTable) {
    for (Layout l : kLayouts) {
        const std::vector<Expected> m = model(l);
        for (Tier t : kTiers) {
            const std::vector<tovan_entry> s = slots(l, t);
            std::set<tovan_entry> handlers;
            for (size_t i = 0; i < s.size(); ++i)
                if (m[i].reason != Valid) handlers.insert(s[i]);
            EXPECT_EQ(handlers.size(), l == Layout::Plain ? 8u : 13u) << host::Library::symbol(l, t);
        }
    }
}

// Every table has functions of its own: no handler or entry is shared
// between tiers or between layouts.
TEST(Tables, NoFunctionIsSharedBetweenTables) {
    // Lives outside both loops so that a pointer seen in one table is remembered while the others
    // are read.
    std::map<tovan_entry, std::string> owner;
    for (Layout l : kLayouts)
        for (Tier t : kTiers) {
            const std::string name = host::Library::symbol(l, t);
            for (tovan_entry e : slots(l, t)) {
                // Repeats inside one table are expected, as handlers fill many slots; only a
                // pointer first seen under another table's symbol fails.
                auto [it, fresh] = owner.emplace(e, name);
                EXPECT_TRUE(fresh || it->second == name) << "a function of " << it->second << " is in " << name;
            }
        }
}

// Uses the slot constants of the library's header instead of the model's starts, so the reuse of
// entries is checked without going through model().
TEST(Tables, OneDBlocksReuseTheTwoDEntries) {
    for (Tier t : kTiers) {
        const std::vector<tovan_entry> s = slots(Layout::Transposed, t);
        for (auto [one_d, two_d] : {std::pair{TOVAN_T_READ_1D_FF, TOVAN_T_READ_2D_FF},
                                    std::pair{TOVAN_T_READ_1D_ARR_FF, TOVAN_T_READ_2D_ARR_FF}}) {
            for (unsigned v = 0; v < 256; ++v) {
                if (one_d_own(v)) {
                    EXPECT_NE(s[one_d + v], s[two_d + v]) << where(Layout::Transposed, t, one_d + v);
                } else {
                    // Covers handler slots as well as valid entries: a rejected value must lead to
                    // the same handler in both blocks.
                    EXPECT_EQ(s[one_d + v], s[two_d + v]) << where(Layout::Transposed, t, one_d + v);
                }
            }
            EXPECT_NE(s[one_d + 17], s[one_d + 25]) << where(Layout::Transposed, t, one_d);
        }
        // the four 1D entries are four functions
        std::set<tovan_entry> own;
        // Pools values 17 and 25 of both 1D blocks; four distinct pointers mean that the array
        // block does not borrow from the plain 1D block either.
        for (int base : {TOVAN_T_READ_1D_FF, TOVAN_T_READ_1D_ARR_FF})
            for (unsigned v : kOneDValues) own.insert(s[base + v]);
        EXPECT_EQ(own.size(), 4u);
    }
}

// ---- the functions behind the slots, by their symbols ---------------------------

std::string tier_namespace(Tier t) { return elf_image::tier_namespace(host::tier_name(t)); }

// Demangled name of the function each slot points to.
std::vector<std::string> slot_symbols(Layout l, Tier t) {
    // Static, so the file is read and its symbols are gathered once and not again for each table.
    static const elf_image::File file = elf_image::load(host::Library::default_path());
    static const std::map<uint64_t, const elf_image::Symbol*> functions = file.functions();
    Dl_info info{};
    const tovan_entry* table = lib().table(l, t);
    // dladdr returns 0 on failure. On success, info describes the loaded object that contains the
    // table, whose base address is needed below.
    if (!dladdr(table, &info)) throw std::runtime_error("dladdr failed");
    std::vector<std::string> out;
    for (tovan_entry e : slots(l, t)) {
        // Subtracting the load base turns a run-time address into an offset within the library,
        // which is how the symbol map is keyed.
        auto it = functions.find(reinterpret_cast<uintptr_t>(e) - reinterpret_cast<uintptr_t>(info.dli_fbase));
        // An address with no symbol gives "?" rather than dropping out, which keeps the result in
        // step with the slots, index for index.
        out.push_back(it == functions.end() ? std::string("?") : elf_image::demangle(it->second->name));
    }
    return out;
}

// Checks both ends of each handler's name: the function must start with the namespace of its tier,
// and the name must end with the reason and an empty argument list. A handler wired to the wrong
// reason fails here even if the pointers are consistent among themselves.
TEST(TableSymbols, HandlersAreNamedAfterTheirReason) {
    for (Layout l : kLayouts) {
        const std::vector<Expected> m = model(l);
        for (Tier t : kTiers) {
            const std::vector<std::string> names = slot_symbols(l, t);
            for (size_t i = 0; i < names.size(); ++i) {
                if (m[i].reason == Valid) continue;
                const std::string want = std::string("::__illegal_sampler_mode__") + kReasonNames[m[i].reason] + "()";
                // rfind with position 0 can match only at the start, so this is a prefix test.
                EXPECT_EQ(elf_image::function_name(names[i]).rfind(tier_namespace(t), 0), 0u)
                    << where(l, t, i) << ": " << names[i];
                // The length test comes first because the subtraction below it is unsigned and
                // would wrap for a name shorter than the ending.
                EXPECT_TRUE(names[i].size() > want.size() &&
                            names[i].compare(names[i].size() - want.size(), want.size(), want) == 0)
                    << where(l, t, i) << ": " << names[i];
            }
        }
    }
}

// Slot s of every tier's table holds the same entry, built for that tier.
TEST(TableSymbols, TiersHoldTheSameEntriesSlotForSlot) {
    // Rewrites a name so that the same entry of two tiers compares equal: the tier's namespace
    // becomes a neutral one wherever it occurs, arguments included. A function outside its tier's
    // namespace is marked with that namespace and returned otherwise unchanged.
    auto strip = [](std::string name, Tier t) {
        const std::string ns = tier_namespace(t);
        if (elf_image::function_name(name).rfind(ns, 0) != 0) return "(outside " + ns + ") " + name;
        // Searches again from the start after each replacement, so it ends only because the new
        // text does not contain the namespace being replaced.
        for (size_t p; (p = name.find(ns)) != std::string::npos;) name.replace(p, ns.size(), "tovan::TIER::");
        // the one intended difference: eight-lane arguments are a 256-bit
        // vector on AVX10 and a Float8 on the SSE tiers
        for (size_t p; (p = name.find("float __vector(8)")) != std::string::npos;) name.replace(p, 17, "Float8");
        return name;
    };
    for (Layout l : kLayouts) {
        // SSE3 serves as the reference, so agreement of the two other tiers with it means that all
        // three agree.
        std::vector<std::string> ref = slot_symbols(l, Tier::SSE3);
        for (std::string& n : ref) n = strip(n, Tier::SSE3);
        for (Tier t : {Tier::SSE41, Tier::AVX10}) {
            const std::vector<std::string> names = slot_symbols(l, t);
            for (size_t i = 0; i < names.size(); ++i)
                EXPECT_EQ(strip(names[i], t), ref[i]) << where(l, t, i);
        }
    }
}

// ---- trap handlers ----------------------------------------------------------------

class TrapDeathTest : public testing::TestWithParam<int> {};

// Runs one handler for each table that has the reason. The first slot found is enough, as
// SlotsMatchTheModel requires one function per reason within a table.
TEST_P(TrapDeathTest, StopsWithInvalidInstruction) {
    const int reason = GetParam();
    int layouts = 0;
    for (Layout l : kLayouts) {
        const std::vector<Expected> m = model(l);
        int slot = -1;
        for (size_t i = 0; i < m.size() && slot < 0; ++i)
            if (m[i].reason == reason) slot = int(i);
        // Not an error: the five integer reasons have no slot in the plain layout.
        if (slot < 0) continue;
        ++layouts;
        for (Tier t : kTiers) {
            // a handler takes the place of any entry and reads no argument
            auto handler = reinterpret_cast<void (*)(void)>(lib().table(l, t)[slot]);
            // The call runs in a child process, so the signal does not end the test run. The
            // pattern "^$" also requires that the handler write nothing to stderr before it stops.
            EXPECT_EXIT(handler(), testing::KilledBySignal(SIGILL), "^$") << where(l, t, slot);
        }
    }
    // Keeps a reason that no layout uses from passing without a single handler having been called.
    EXPECT_GT(layouts, 0);
}

// Range leaves out its end, so the parameters are the reasons 0 to 12 and Valid is not among them.
// The names can serve as test names because they hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Reasons, TrapDeathTest, testing::Range(0, int(kReasons)),
                         [](const testing::TestParamInfo<int>& p) { return std::string(kReasonNames[p.param]); });

}  // namespace
