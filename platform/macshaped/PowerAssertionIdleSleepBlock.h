#pragma once

#include "Tavrin/ports/IdleSleepBlock.h"
#include "platform/macshaped/PowerAssertions.h"

#include <cstdint>

#include <memory>

namespace tavrin {

// The idle-sleep block as a Mac power-management assertion "PreventUserIdleSystemSleep". assertions must outlive
// this object; a held assertion is released when it goes.
class PowerAssertionIdleSleepBlock final : public IdleSleepBlock {
public:
    static constexpr const char* kAssertionType = "PreventUserIdleSystemSleep";
    static constexpr std::uint32_t kAssertionLevelOn = 255;
    static constexpr const char* kAssertionName = "Tavrin: keeping Mac awake";

    explicit PowerAssertionIdleSleepBlock(PowerAssertions& assertions) : assertions_(assertions) {}
    // Shares the ownership of assertions with the other ports built on it.
    explicit PowerAssertionIdleSleepBlock(std::shared_ptr<PowerAssertions> assertions)
        : owner_(assertions), assertions_(*assertions) {}
    ~PowerAssertionIdleSleepBlock() override { release(); }

    bool hold() override;
    void release() override;
    bool isHeld() const override { return held_; }

    PowerAssertionId assertionID() const { return assertionID_; }

private:
    std::shared_ptr<PowerAssertions> owner_;
    PowerAssertions& assertions_;
    PowerAssertionId assertionID_ = 0;
    bool held_ = false;
};

} // namespace tavrin
