#pragma once

#include "Tavrin/app/ArmStateObservers.h"
#include "Tavrin/app/AutomationOutcome.h"

#include <memory>
#include <string>
#include <vector>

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
    // Armed, but the platform does not hold the lid now (closing it would put the machine to sleep).
    virtual bool lidNotHeld() const { return false; }
    // Whether the override controller exists (the launch has created it).
    virtual bool isReady() const = 0;
    virtual AutomationOutcome requestArmState(bool armed) = 0;
    // What holds the arm while no plain arm does, one line per lease: the menu's rows ("Armed for 1:23 more",
    // "Armed while make runs") and the status lines ("for 1:23 more", "while make (pid 4242) runs"). Empty while
    // disarmed or armed without an end.
    virtual std::vector<std::string> leaseHoldTexts() const { return {}; }
    virtual std::vector<std::string> leaseStatusTexts() const { return {}; }
    // Calls observer after every change of the arm state (armed, restore-pending), once per change, on the main
    // thread, until the registration is destroyed.
    virtual std::unique_ptr<Registration> observeArmState(ArmStateObservers::Observer observer) = 0;
};

} // namespace tavrin
