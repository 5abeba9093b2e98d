#pragma once

#include "Tavrin/ports/IdleSleepBlock.h"
#include "Tavrin/ports/PowerAssertions.h"

#include <cstdint>

namespace tavrin {

// The idle-sleep block as a Mac power-management assertion "PreventUserIdleSystemSleep". assertions must outlive
// this object; a held assertion is released when it goes.
class PowerAssertionIdleSleepBlock final : public IdleSleepBlock {
public:
    static constexpr const char* kAssertionType = "PreventUserIdleSystemSleep";
    static constexpr std::uint32_t kAssertionLevelOn = 255;
    static constexpr const char* kAssertionName = "Tavrin: keeping Mac awake";

    explicit PowerAssertionIdleSleepBlock(PowerAssertions& assertions) : assertions_(assertions) {}
    ~PowerAssertionIdleSleepBlock() override { release(); }

    bool hold() override;
    void release() override;
    bool isHeld() const override { return held_; }

    PowerAssertionId assertionID() const { return assertionID_; }

private:
    PowerAssertions& assertions_;
    PowerAssertionId assertionID_ = 0;
    bool held_ = false;
};

} // namespace tavrin
