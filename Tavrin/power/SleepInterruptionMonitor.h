#pragma once

#include "Tavrin/ports/Alerts.h"
#include "Tavrin/ports/Clock.h"
#include "Tavrin/ports/SleepAttribution.h"
#include "Tavrin/ports/Workspace.h"
#include "Tavrin/power/DisplaySleepRequester.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace tavrin {

// Notices sleeps that outside software forced while armed and explains them at the next wake of the screens or
// opening of the lid. Sleeps the system or its components request, and the application's own display-sleep
// request, are not reported. Never changes the arm state. Main thread only.
class SleepInterruptionMonitor {
public:
    struct Hooks {
        // readSleepInfo on the controller's root domain; none when there is no controller.
        std::function<std::optional<SleepInfo>()> readSleepInfo;
        std::function<bool()> isArmed;
        std::function<std::optional<DisplaySleepRequest>()> lastDisplaySleepRequest;
        // The settings window when a settings window controller exists, else null.
        std::function<QWidget*()> settingsWindow;
        std::function<void(const std::string& line)> log;
    };

    // What is known about the process that asked for the sleep.
    struct Requester {
        std::int32_t pid = 0;
        std::optional<std::string> bundleIdentifier;
        std::optional<std::string> executablePath;
    };

    // The tool launch of the application's own request is recognised for this long after it started.
    static constexpr std::chrono::seconds kOwnRequestWindow{15};

    // workspace, alerts and clock must outlive the monitor. ownPid is this process's id.
    SleepInterruptionMonitor(const Workspace& workspace, Alerts& alerts, const Clock& clock, std::int32_t ownPid,
                             Hooks hooks);

    // The system will sleep: record an interruption when outside software asked for it while armed.
    void noteSystemWillSleep();
    // The screens woke or the lid opened: show a recorded interruption once.
    void showPendingInterruption();

    // The recorded interruption's sleep/wake UUID (or "pid:" and the requester pid); none when nothing is pending.
    const std::optional<std::string>& pendingSleepInterruptionID() const { return pendingSleepInterruptionID_; }

    // "Software Sleep", ignoring case and surrounding white space and line breaks.
    static bool isSoftwareSleepReason(const std::string& reason);
    // Whether a requester counts as outside software (automation applications and tools included).
    static bool isOutsideSoftware(const Requester& requester);
    static Alert sessionInterruptedAlert();

private:
    const Workspace& workspace_;
    Alerts& alerts_;
    const Clock& clock_;
    std::int32_t ownPid_;
    Hooks hooks_;
    std::optional<std::string> pendingSleepInterruptionID_;
};

} // namespace tavrin
