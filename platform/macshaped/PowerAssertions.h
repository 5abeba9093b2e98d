#pragma once

#include "platform/macshaped/RootDomain.h"

#include <cstdint>
#include <string>

namespace tavrin {

// Power-management assertion identifier (IOPMAssertionID); 0 is "none".
using PowerAssertionId = std::uint32_t;

// IOKit power-management assertions held by this process. They end with the process.
class PowerAssertions {
public:
    PowerAssertions() = default;
    PowerAssertions(const PowerAssertions&) = delete;
    PowerAssertions& operator=(const PowerAssertions&) = delete;
    virtual ~PowerAssertions() = default;

    // IOPMAssertionCreateWithName(type, level, name, &id). On success id is non-zero.
    virtual KernReturn createWithName(const std::string& type, std::uint32_t level, const std::string& name,
                                      PowerAssertionId& id) = 0;
    // IOPMAssertionRelease(id).
    virtual KernReturn release(PowerAssertionId id) = 0;
};

} // namespace tavrin
