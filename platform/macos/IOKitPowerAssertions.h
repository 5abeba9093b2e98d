/*
 * Maps the two steps of holding a power assertion to IOKit, with the id from a successful create
 * linking it to its release.
 */
#pragma once

#include "platform/macshaped/PowerAssertions.h"

namespace tavrin::macos {

// IOKit power-management assertions of this process.
class IOKitPowerAssertions final : public PowerAssertions {
public:
    KernReturn createWithName(const std::string& type, std::uint32_t level, const std::string& name,
                              PowerAssertionId& id) override;
    KernReturn release(PowerAssertionId id) override;
};

} // namespace tavrin::macos
