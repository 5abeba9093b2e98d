#pragma once

#include "Tavrin/app/AutomationOutcome.h"

namespace tavrin {

// What automation may read and ask of the owner of the arm state (the application controller).
class ArmStateOwner {
public:
    ArmStateOwner() = default;
    ArmStateOwner(const ArmStateOwner&) = delete;
    ArmStateOwner& operator=(const ArmStateOwner&) = delete;
    virtual ~ArmStateOwner() = default;

    virtual bool isEnabled() const = 0;
    virtual bool kernelRestorePending() const = 0;
    // Whether the override controller exists (the launch has created it).
    virtual bool isReady() const = 0;
    virtual AutomationOutcome requestArmState(bool armed) = 0;
};

} // namespace tavrin
