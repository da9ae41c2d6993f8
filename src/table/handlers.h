// Trap handlers: one function per reason, per tier and layout.  A handler
// stops the process with the invalid-instruction trap; it reads nothing,
// prints nothing and never returns.
#pragma once

#include "table/sampler.h"

namespace tovan::TOVAN_TIER_NS {

#define TOVAN_DECLARE_HANDLER(r) [[noreturn]] void __illegal_sampler_mode__##r();

// the copies for the plain tables and the transposed tables
namespace plain { TOVAN_REASONS(TOVAN_DECLARE_HANDLER) }
namespace transposed { TOVAN_REASONS(TOVAN_DECLARE_HANDLER) }

#undef TOVAN_DECLARE_HANDLER

template <bool Transposed>
constexpr tovan_entry handler(Reason r) {
    switch (r) {
#define TOVAN_HANDLER_CASE(name)                                                          \
    case Reason::name:                                                                    \
        return Transposed ? &transposed::__illegal_sampler_mode__##name                  \
                          : &plain::__illegal_sampler_mode__##name;
        TOVAN_REASONS(TOVAN_HANDLER_CASE)
#undef TOVAN_HANDLER_CASE
    case Reason::valid: break;
    }
    return nullptr;
}

}  // namespace tovan::TOVAN_TIER_NS
