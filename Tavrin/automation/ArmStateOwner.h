#pragma once

#include "Tavrin/app/ArmStateObservers.h"
#include "Tavrin/app/AutomationOutcome.h"

#include <memory>

namespace tavrin {

// What automation and the user interface may read and ask of the owner of the arm state (the application
// controller).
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
    // Calls observer after every change of the arm state (armed, restore-pending), once per change, on the main
    // thread, until the registration is destroyed.
    virtual std::unique_ptr<Registration> observeArmState(ArmStateObservers::Observer observer) = 0;
};

} // namespace tavrin
