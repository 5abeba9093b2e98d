/*
 * Builds the power-related helpers from the platform's ports and forwards system events to them. A
 * missing port leaves its helper null and the matching forwarder does nothing, except that the
 * low-battery safety is always built. createPowerLogic must therefore run before
 * recordBatteryBaseline or reapplyAfterPowerEvent, which use that safety without a null check. The
 * helpers share the controller's isEnabled_ through hooks, and a disarm they ask for goes through
 * setArmed.
 */
#include "Tavrin/app/AppDelegate.h"

#include "Tavrin/app/PreferenceKeys.h"
#include "Tavrin/power/UnavailablePowerSources.h"

#include <QPointer>

#include <unistd.h>

namespace tavrin {

// The low-battery safety, the display-sleep request and the sleep attribution; the controller only forwards to
// them. They live as long as the controller, so their hooks may use it directly.
void AppDelegate::createPowerLogic() {
    // The fallback is a member, not a local, because the safety receives its power sources by
    // reference and outlives this function.
    if (!platform_.powerSources) {
        unavailablePowerSources_ = std::make_unique<UnavailablePowerSources>();
    }
    const PowerSources& powerSources = platform_.powerSources ? *platform_.powerSources : *unavailablePowerSources_;
    // The hooks read the arm state and preferences each time they are called, so a changed setting
    // needs no rebuild. reapplyOverride enables the override on the controller directly instead of
    // taking the arm step, since the machine already counts as armed.
    lowBatterySafety_ = std::make_unique<LowBatterySafety>(
        powerSources,
        LowBatterySafety::Hooks{
            .isArmed = [this] { return isEnabled_; },
            .reapplyOverride = [this] { return tavrin_ != nullptr && tavrin_->enable(); },
            .disarm = [this] { return setArmed(false); },
            .safetyEnabled = [this] { return platform_.preferences->boolValue(PreferenceKeys::lowBatteryDisarm); },
            .storedThreshold =
                [this] { return platform_.preferences->integerValue(PreferenceKeys::lowBatteryDisarmPercent); },
            .log = [this](const std::string& line) { log(line); },
            .notifyLowBatteryDisarm = [this](int percent) { notificationPoster_.postLowBatteryDisarm(percent); },
            .notifyBatteryTelemetryUnavailable = [this] { notificationPoster_.postBatteryTelemetryUnavailable(); },
        });
    // An unknown lid position, or no lid port at all, is reported to the thermal safety as an open
    // lid.
    if (platform_.thermalState) {
        thermalSafety_ = std::make_unique<ThermalSafety>(
            *platform_.thermalState, env_.scheduler,
            ThermalSafety::Hooks{
                .isArmed = [this] { return isEnabled_; },
                .isLidClosed =
                    [this] { return platform_.lidState && platform_.lidState->isLidClosed().value_or(false); },
                .safetyEnabled = [this] { return platform_.preferences->boolValue(PreferenceKeys::thermalDisarm); },
                .disarm = [this] { return setArmed(false); },
                .log = [this](const std::string& line) { log(line); },
                .notifyThermalDisarm =
                    [this](ThermalPressure pressure) { notificationPoster_.postThermalDisarm(pressure); },
            });
    }
    if (platform_.displaySleep) {
        displaySleep_ = std::make_unique<DisplaySleepRequester>(
            *platform_.displaySleep, env_.clock,
            DisplaySleepRequester::Hooks{
                .log = [this](const std::string& line) { log(line); },
                .notifyFailure = [this] { notificationPoster_.postDisplayDarkenFailure(); },
            });
    }
    // The monitor takes both ports by reference, so one without the other is not enough to build
    // it.
    if (platform_.workspace && platform_.alerts) {
        sleepInterruptions_ = std::make_unique<SleepInterruptionMonitor>(
            *platform_.workspace, *platform_.alerts, env_.clock, static_cast<std::int32_t>(::getpid()),
            SleepInterruptionMonitor::Hooks{
                .readSleepInfo = [this]() -> std::optional<SleepInfo> {
                    // Before the controller exists there is no sleep information to give, even
                    // when the platform could attribute the last sleep.
                    if (!tavrin_) {
                        return std::nullopt;
                    }
                    return platform_.sleepAttribution ? platform_.sleepAttribution->lastSleep() : std::nullopt;
                },
                .isArmed = [this] { return isEnabled_; },
                .lastDisplaySleepRequest = [this] { return lastDisplaySleepRequest(); },
                // The settings window joins with the settings; until then alerts stand alone.
                .settingsWindow = [] { return static_cast<QWidget*>(nullptr); },
                .log = [this](const std::string& line) { log(line); },
            });
    }
}

std::optional<DisplaySleepRequest> AppDelegate::lastDisplaySleepRequest() const {
    return displaySleep_ ? displaySleep_->lastDisplaySleepRequest() : std::nullopt;
}

std::optional<std::string> AppDelegate::pendingSleepInterruptionID() const {
    return sleepInterruptions_ ? sleepInterruptions_->pendingSleepInterruptionID() : std::nullopt;
}

void AppDelegate::createPowerSourceObserver() {
    if (!platform_.powerSources) {
        return;
    }
    // The callback holds a guarded pointer, which turns null when the controller is destroyed, so
    // a late power-source change does nothing.
    QPointer<AppDelegate> self(this);
    powerSourceObserver_ = PowerSourceObserver::create(*platform_.powerSources, [self] {
        // A change of power source while disarmed is ignored, as there is no override to reapply.
        if (self && self->isEnabled_) {
            self->reapplyAfterPowerEvent(LowBatterySafety::kPowerSourceChangeMessage);
        }
    });
}

void AppDelegate::registerWorkspaceObservers() {
    if (!platform_.workspace) {
        return;
    }
    QPointer<AppDelegate> self(this);
    // Binds one workspace event to one member function. The handler pointer is captured by value
    // because the callback outlives this call, while the lambda itself is used only within this
    // function.
    const auto observe = [&](Workspace::Event event, void (AppDelegate::*handler)()) {
        if (auto registration = platform_.workspace->observe(event, [self, handler] {
                if (self) {
                    (self.data()->*handler)();
                }
            })) {
            // Registrations must be kept, since destroying one ends its subscription. An event for
            // which none was returned simply goes unobserved.
            workspaceObservers_.push_back(std::move(registration));
        }
    };
    observe(Workspace::Event::systemDidWake, &AppDelegate::systemDidWake);
    observe(Workspace::Event::systemWillSleep, &AppDelegate::systemWillSleep);
    observe(Workspace::Event::screensDidWake, &AppDelegate::screensDidWake);
}

void AppDelegate::recordBatteryBaseline() {
    lowBatterySafety_->recordBatteryBaseline();
}

void AppDelegate::reapplyAfterPowerEvent(const std::string& message) {
    lowBatterySafety_->reapplyAfterPowerEvent(message);
}

void AppDelegate::requestDisplaySleep() {
    if (displaySleep_) {
        displaySleep_->requestDisplaySleep();
    }
}

void AppDelegate::showPendingInterruption() {
    if (sleepInterruptions_) {
        sleepInterruptions_->showPendingInterruption();
    }
}

void AppDelegate::updateThermalWatch() {
    if (thermalSafety_) {
        thermalSafety_->update();
    }
}

void AppDelegate::systemDidWake() {
    // The reapply comes before the lease check and may itself disarm through the low-battery
    // safety. If isEnabled_ is false by the time a due lease ends, leaseEnded only logs it and
    // posts no second notice. The lease check runs whether or not the machine is armed.
    if (isEnabled_) {
        reapplyAfterPowerEvent(LowBatterySafety::kWakeMessage);
    }
    // The wall clock moved on while asleep; a lease until a time of day may be due.
    leases_->reevaluateClockTimes();
}

void AppDelegate::systemWillSleep() {
    if (sleepInterruptions_) {
        sleepInterruptions_->noteSystemWillSleep();
    }
}

void AppDelegate::screensDidWake() {
    // Both calls do nothing when no message is waiting, so an ordinary screen wake is harmless.
    showPendingInterruption();
    showPendingLeaseNotice();
}

} // namespace tavrin
