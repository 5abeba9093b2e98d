#pragma once

#include <string>

namespace umbra {
class LidProgressDriver;
}

namespace tavrin {

class UpdaterController;

// What the settings panes may ask of the application controller. The controller is the only implementer; panes
// reach it weakly (through a guard the window holds) and do nothing once it is gone.
class SettingsActions {
public:
    SettingsActions() = default;
    SettingsActions(const SettingsActions&) = delete;
    SettingsActions& operator=(const SettingsActions&) = delete;
    virtual ~SettingsActions() = default;

    // Whether the lid progress driver could be created at launch (a lid-angle sensor exists).
    virtual bool isTiltSupported() const = 0;
    // Why the gesture cannot work here (one sentence), when the platform knows better than "no lid-angle sensor on
    // this Mac"; empty otherwise.
    virtual std::string gestureUnavailableReason() const { return {}; }
    // The running lid progress driver, absent when the gesture machinery was not started.
    virtual umbra::LidProgressDriver* lidDriver() = 0;
    // Stores "armWithShortcut" and registers or unregisters the global hot key.
    virtual void setShortcutEnabled(bool on) = 0;
    // Retries the registration when the shortcut is on, then answers whether the hot key is held.
    virtual bool isShortcutRegistered() = 0;
    // Whether the platform has no global shortcuts to give at all (rather than another program holding this one).
    virtual bool isShortcutUnavailable() const { return false; }
    virtual UpdaterController& updater() = 0;
    // Opens the onboarding window in review mode.
    virtual void showOnboardingReview() = 0;
};

} // namespace tavrin
