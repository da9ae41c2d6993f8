// Sampler values, block kinds and the trap-handler rule.
#pragma once

#include "tier/tier.h"

namespace tovan::TOVAN_TIER_NS {

// Decides at compile time whether an 8-bit sampler value is usable in a block of a given kind and,
// if not, which rule it breaks first. Kind selects the rules beyond the shared field checks.
// TOVAN_REASONS is the one list of reasons: the enum here and the trap handlers with their lookup
// expand from it, so they stay in step. The table builder asks reason_for about each value and
// places either an entry or the handler of the returned reason.
enum class Kind { FloatRead, IntCoordRead, IntDataRead };

// Trap reasons in rule order.
#define TOVAN_REASONS(X)                                             \
    X(unknown_mip_mode)                                              \
    X(anisotropic_mip_filtering_is_not_a_feature_of_OpenCL_1_0)      \
    X(linear_mip_filtering_is_not_a_feature_of_OpenCL_1_0)           \
    X(unknown_filter_mode)                                           \
    X(anisotropic_filtering_is_not_a_feature_of_OpenCL_1_0)          \
    X(unknown_address_mode)                                          \
    X(integer_coords_may_not_use_clamp_repeat)                       \
    X(integer_coords_may_not_use_clamp_mirrored_repeat)              \
    X(integer_coords_may_not_use_normalized_coords)                  \
    X(integer_coords_must_use_nearest_filter_mode)                   \
    X(read_imagei_and_read_imageu_must_use_nearest_filter_mode)      \
    X(clamp_repeat_must_use_normalized_coords)                       \
    X(clamp_mirrored_repeat_must_use_normalized_coords)

// valid is -1 so that the listed reasons count from 0 in list order, up to 12 for the last.
enum class Reason : int {
    valid = -1,
#define TOVAN_REASON_ENUM(r) r,
    TOVAN_REASONS(TOVAN_REASON_ENUM)
#undef TOVAN_REASON_ENUM
};

// The reason of the first rule that value v breaks in a block of kind k.
// `mirror_exception`: value 20 of two integer-data blocks is held by the
// mirrored-repeat handler instead of the nearest-filter one.
constexpr Reason reason_for(Kind k, unsigned v, bool mirror_exception = false) {
    // Bits 0-2 hold the address mode, bit 3 normalized, bits 4-5 the filter and bits 6-7 the mip
    // mode. For example, 28 = 16 + 8 + 4 gives address 4, normalized 1, filter 1, mip 0.
    const unsigned address = v & 7u, normalized = (v >> 3) & 1u;
    const unsigned filter = (v >> 4) & 3u, mip = (v >> 6) & 3u;
    // The order of the tests decides which handler a value with several faults gets: 255 has a bad
    // mip, filter and address field and is reported for its mip mode.
    if (mip == 3) return Reason::unknown_mip_mode;
    if (mip == 2) return Reason::anisotropic_mip_filtering_is_not_a_feature_of_OpenCL_1_0;
    if (mip == 1) return Reason::linear_mip_filtering_is_not_a_feature_of_OpenCL_1_0;
    if (filter == 3) return Reason::unknown_filter_mode;
    if (filter == 2) return Reason::anisotropic_filtering_is_not_a_feature_of_OpenCL_1_0;
    if (address >= 5) return Reason::unknown_address_mode;
    // Only 0, 1 and 2 pass this branch. It returns by itself, so the normalized-coordinate rules
    // at the end are not reached.
    if (k == Kind::IntCoordRead) {
        if (address == 3) return Reason::integer_coords_may_not_use_clamp_repeat;
        if (address == 4) return Reason::integer_coords_may_not_use_clamp_mirrored_repeat;
        if (normalized) return Reason::integer_coords_may_not_use_normalized_coords;
        if (filter == 1) return Reason::integer_coords_must_use_nearest_filter_mode;
        return Reason::valid;
    }
    if (k == Kind::IntDataRead) {
        // 20 = 16 + 4 breaks both the filter rule and the mirrored-repeat rule. The flag changes
        // which of them is reported, so it has to be tested before the filter.
        if (mirror_exception && v == 20)
            return Reason::clamp_mirrored_repeat_must_use_normalized_coords;
        if (filter == 1) return Reason::read_imagei_and_read_imageu_must_use_nearest_filter_mode;
    }
    // Address modes 3 and 4 need bit 3: 19 = 16 + 3 is rejected, while 27 = 19 + 8 is valid.
    if (!normalized && address == 3) return Reason::clamp_repeat_must_use_normalized_coords;
    if (!normalized && address == 4) return Reason::clamp_mirrored_repeat_must_use_normalized_coords;
    return Reason::valid;
}

// The mirror exception can be left out because value 20 is invalid with or without it.
constexpr bool is_valid(Kind k, unsigned v) { return reason_for(k, v) == Reason::valid; }

}  // namespace tovan::TOVAN_TIER_NS
