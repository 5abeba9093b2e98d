#pragma once

#include "Tavrin/automation/ArmStateOwner.h"
#include "Tavrin/ports/Clock.h"
#include "Tavrin/ports/Preferences.h"
#include "Tavrin/ports/Updater.h"

namespace tavrin {

// The application's thin wrapper around the update framework: starts it once, couples the automatic flags, runs
// the manual check and the hourly-limited background check after an arm. A platform without an updater leaves
// every operation a no-op (automatic checks then read as off).
class UpdaterController {
public:
    static constexpr double kBackgroundCheckIntervalSeconds = 3600.0;

    UpdaterController(Updater* updater, Preferences& preferences, const Clock& clock)
        : updater_(updater), preferences_(preferences), clock_(clock) {}

    void start();
    bool started() const { return started_; }
    bool automaticChecks() const;
    void setAutomaticChecks(bool on);
    void setAutomaticDownloads(bool on);
    void checkForUpdatesNow();
    // After a successful arm: a background check when automatic checks are on, no run is in progress and the last
    // background check started more than an hour ago. The time is stored before the check starts.
    void backgroundCheckIfDue();
    // The application quits cleanly: a staged automatic update is installed.
    void applicationWillTerminate();
    // Holds the framework's unasked-for offers while armed (the lid may be closing or closed), so the check an arm
    // starts never puts a window on screen then; what it found is offered at the next disarm.
    void followArmState(ArmStateOwner& owner);

private:
    Updater* updater_;
    Preferences& preferences_;
    const Clock& clock_;
    bool started_ = false;
    std::unique_ptr<Registration> armStateRegistration_;
};

} // namespace tavrin
