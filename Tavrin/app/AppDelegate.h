#pragma once

#include "Tavrin/agent/RelaunchAgentController.h"
#include "Tavrin/agent/WatchdogKeeper.h"
#include "Tavrin/app/ArmStateObservers.h"
#include "Tavrin/app/AutomationOutcome.h"
#include "Tavrin/app/LaunchRecovery.h"
#include "Tavrin/app/SettingsActions.h"
#include "Tavrin/app/StatusItemAnchoring.h"
#include "Tavrin/app/UserInterface.h"
#include "Tavrin/automation/ArmStateOwner.h"
#include "Tavrin/automation/AutomationURL.h"
#include "Tavrin/leases/ArmLeases.h"
#include "Tavrin/notifications/NotificationForegroundPresenter.h"
#include "Tavrin/notifications/NotificationPoster.h"
#include "Tavrin/overlay/UmbraOverlay.h"
#include "Tavrin/override/TavrinController.h"
#include "Tavrin/ports/Clock.h"
#include "Tavrin/ports/Platform.h"
#include "Tavrin/ports/Scheduler.h"
#include "Tavrin/power/DisplaySleepRequester.h"
#include "Tavrin/power/LowBatterySafety.h"
#include "Tavrin/power/PowerSourceObserver.h"
#include "Tavrin/power/SleepInterruptionMonitor.h"
#include "Tavrin/power/ThermalSafety.h"
#include "Tavrin/runtime/UmbraRuntime.h"
#include "Tavrin/triggers/HotKeyController.h"
#include "Tavrin/updates/UpdaterController.h"
#include "core/InstanceLock.h"

#include "UmbraKit/sensing/LidProgressDriver.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {

class TerminationSignals;

// The application controller: launch, recovery, termination and the single owner of the arm state. Lives on the
// main thread for the whole process; every trigger ends in setArmed, toggleArmed or requestArmState.
class AppDelegate final : public QObject, public ArmStateOwner, public SettingsActions, public StatusItemAnchoring {
public:
    // What the process around the controller provides.
    struct Environment {
        Clock& clock;
        Scheduler& scheduler;
        // Asks the application to terminate; the event loop then ends and applicationWillTerminate runs.
        std::function<void()> terminate;
        // The diagnostic log (DiagnosticLog::log in the application).
        LogFn log;
        // The main bundle's executable path, or "" when the process has no bundle.
        std::string executablePath;
        // Off in unit tests, which must not take over the process's signals.
        bool installSignalHandlers = true;
        // The single-instance lock as the process found it: held elsewhere makes this a second instance, which quits
        // without touching shared state; unavailable leaves the pid file to decide alone.
        InstanceLock::State instanceLock = InstanceLock::State::acquired;
        std::string instanceLockError = {};
        // UmbraKit's runtime for the lid gesture driver; none: the application runs without the gesture.
        std::optional<UmbraRuntime> umbraRuntime = std::nullopt;
        // Makes the closing overlay's window and sheet view; empty: the overlay draws nothing.
        std::function<std::unique_ptr<OverlaySurface>()> makeOverlaySurface = {};
    };

    // Gesture arming.
    static constexpr double kGestureActivationDegrees = 3.0;
    static constexpr double kStallGraceSeconds = 5.0;

    static constexpr double kFirstRetryDelaySeconds = 1.0;
    static constexpr double kMaxRetryDelaySeconds = 60.0;

    // The platform must outlive the controller.
    AppDelegate(Platform& platform, Environment environment);
    ~AppDelegate() override;

    // The menus and windows; handed over by the composition root before the launch (none in tests without them).
    void setUserInterface(std::unique_ptr<UserInterface> ui);

    // Platform entry points.
    void applicationDidFinishLaunching();
    void applicationWillTerminate();
    bool applicationShouldTerminateAfterLastWindowClosed() const { return false; }
    void applicationOpenURLs(const std::vector<std::string>& urls);

    // Launch, second half (one main-queue turn after the first).
    void completeLaunch();

    // Arm state machine.
    bool setArmed(bool on);
    void toggleArmed();
    AutomationOutcome requestArmState(bool armed) override;
    void retryKernelRestore();
    void handleLidChange(std::optional<bool> closed);
    // The platform's word about the set override after it was set.
    void handleOverrideStanding(const OverrideStanding& standing);
    // The thermal safety watches while armed with the lid closed.
    void updateThermalWatch();

    // Menu actions.
    void armFromMenuRow() { setArmed(true); }
    void disarmFromMenuRow() { setArmed(false); }
    void retryKernelRestoreFromMenu() { retryKernelRestore(); }
    // The settings window: made on the first call, kept, brought forward on every call.
    void openSettings();

    // SettingsActions: what the settings panes ask of the controller.
    bool isTiltSupported() const override { return isTiltSupported_; }
    std::string gestureUnavailableReason() const override { return platform_.gestureUnavailableReason; }
    bool isShortcutUnavailable() const override {
        return !platform_.hotKeys || (hotKeyController_ && hotKeyController_->wasUnavailable());
    }
    umbra::LidProgressDriver* lidDriver() override { return lidDriver_.get(); }
    // The About pane's "Welcome guide": the walkthrough again, never marking it done.
    void showOnboardingReview() override;

    // StatusItemAnchoring: the status button's place for the onboarding's finale popover.
    std::optional<QRect> statusButtonFrame() const override;
    std::vector<QRect> screenFrames() const override;

    // Keyboard shortcut (the gesture settings pane's switch and its warning).
    void setShortcutEnabled(bool on) override;
    bool isShortcutRegistered() override;

    // Gesture arming: the driver's activation edge, the overlay's stall report and the stall grace's end.
    void handleGestureActivation(bool activated);
    void handleOverlayStalled();
    void stallGraceExpired();

    // Workspace notifications.
    void systemDidWake();
    void systemWillSleep();
    void screensDidWake();

    // Arm leases (AppDelegateLeases.cpp): an arm with an end, through the same arm path. The plain arm outlasts
    // every lease; every disarm ends them all; the last one to end disarms.
    AutomationAnswer armWithLease(LeaseRequest request);
    // The status menu's timed rows ("Arm for 1 Hour").
    void armForFromMenuRow(std::chrono::seconds span);
    std::vector<std::string> leaseHoldTexts() const override;
    std::vector<std::string> leaseStatusTexts() const override;
    // Whether an arm without an end holds (a menu row, a right-click, the shortcut, the gesture, a plain URL).
    bool plainArmHolds() const { return plainArm_; }
    const ArmLeases& leases() const { return *leases_; }

    // Automation.
    void executeAutomationVerb(AutomationURL::Verb verb);
    void executeAutomationRequest(const AutomationURL::Request& request, const std::string& url);
    void refuseAutomationUrl(const std::string& url, const std::string& reason);
    AutomationAnswer performAction(AutomationAction action);

    // ArmStateOwner, also read by the status item and settings.
    bool isEnabled() const override { return isEnabled_; }
    bool kernelRestorePending() const override { return kernelRestorePending_; }
    bool lidNotHeld() const override { return isEnabled_ && lidNotHeld_; }
    bool isReady() const override { return tavrin_ != nullptr; }
    std::unique_ptr<Registration> observeArmState(ArmStateObservers::Observer observer) override {
        return armStateObservers_.subscribe(std::move(observer));
    }

    double kernelRestoreRetryDelay() const { return kernelRestoreRetryDelay_; }
    bool hasKernelRestoreRetryTimer() const { return kernelRestoreRetryTimer_.active(); }
    bool isDuplicateInstance() const { return isDuplicateInstance_; }
    bool didFullyClose() const { return didFullyClose_; }
    bool gestureCreatedArm() const { return gestureCreatedArm_; }
    bool hasStallGraceTimer() const { return stallGraceTimer_.active(); }
    UmbraOverlay* umbraOverlay() const { return umbraOverlay_.get(); }
    const std::vector<std::pair<std::string, AutomationURL::Request>>& pendingAutomationVerbs() const {
        return pendingAutomationVerbs_;
    }
    TavrinController* tavrin() const { return tavrin_.get(); }
    NotificationPoster& notifications() { return notificationPoster_; }
    bool hasLidObserver() const { return lidObserver_ != nullptr; }
    bool hasPowerSourceObserver() const { return powerSourceObserver_ != nullptr; }
    std::optional<int> lastBatteryPercent() const { return lowBatterySafety_->lastBatteryPercent(); }
    std::optional<bool> lastOnBattery() const { return lowBatterySafety_->lastOnBattery(); }
    int missingBatteryPercentSamples() const { return lowBatterySafety_->missingBatteryPercentSamples(); }
    bool watchingThermalState() const { return thermalSafety_ && thermalSafety_->watching(); }
    std::optional<DisplaySleepRequest> lastDisplaySleepRequest() const;
    std::optional<std::string> pendingSleepInterruptionID() const;
    UpdaterController& updater() override { return updater_; }

private:
    // Launch (AppDelegateLaunch.cpp), in the order the launch runs them.
    void installMainMenu();
    void createStatusItem();
    void showOnboardingGate();
    void startUpdater();
    void writePidFile(); // a failure is logged and reported
    void startRelaunchAgent();
    void createLidObserver();
    void observeOverrideStanding();
    void noteRefusedPreferences();
    void startHotKey();
    void updaterBackgroundCheckIfDue();

    // Power and workspace events (AppDelegatePower.cpp): the controller forwards to the power logic it owns.
    void createPowerLogic();
    void createPowerSourceObserver();
    void registerWorkspaceObservers();
    void recordBatteryBaseline();
    void reapplyAfterPowerEvent(const std::string& message);
    void requestDisplaySleep();     // panel off behind the closed lid
    void showPendingInterruption(); // sleep-interruption explanation

    // Gesture arming (AppDelegateGesture.cpp).
    void startGestureSession();
    void endStallGrace(const std::string& reason);

    // Termination (AppDelegateTermination.cpp).
    void installTerminationHandlers(std::function<void()> onQuit);

    // Arm state machine (AppDelegateArmState.cpp).
    void refreshStatusIcon(); // announces the arm state to its observers
    void enterRestorePending();
    void scheduleRestoreRetry();
    void confirmRestored();
    bool clearOverride();
    bool armOverride();
    void holdPlainArm();

    // Arm leases (AppDelegateLeases.cpp).
    void createLeases();
    void leaseEnded(const LeaseEnd& end);
    void showPendingLeaseNotice();

    // Automation (AppDelegateAutomation.cpp).
    void drainPendingAutomationVerbs();
    // Tells the automation inbox the state its clients see (ready, armed, the state word).
    void publishAutomationState();

    void log(std::string_view message) const;

    Platform& platform_;
    Environment env_;

    std::unique_ptr<TavrinController> tavrin_;
    std::unique_ptr<Registration> lidObserver_;
    std::unique_ptr<Registration> automationStateObserver_;
    std::unique_ptr<PowerSourceObserver> powerSourceObserver_;
    // The overlay outlives the driver, whose progress callback uses it.
    std::unique_ptr<UmbraOverlay> umbraOverlay_;
    std::unique_ptr<umbra::LidProgressDriver> lidDriver_;
    std::unique_ptr<HotKeyController> hotKeyController_;
    std::unique_ptr<RelaunchAgentController> relaunchAgent_;
    // The agent the keeper kickstarts; declared first so that it goes after the keeper.
    std::unique_ptr<AgentService> keptAgent_;
    std::unique_ptr<WatchdogKeeper> watchdogKeeper_;
    bool isEnabled_ = false;
    bool kernelRestorePending_ = false;
    // What the platform said about the set override: not honoured now (lidNotHeld_), honoured again, or lost.
    bool lidNotHeld_ = false;
    std::unique_ptr<Registration> overrideStanding_;
    Timer kernelRestoreRetryTimer_;
    double kernelRestoreRetryDelay_ = kFirstRetryDelaySeconds;
    // URLs that came before the controller existed: each with its request, in arrival order.
    std::vector<std::pair<std::string, AutomationURL::Request>> pendingAutomationVerbs_;
    bool didFullyClose_ = false;
    bool gestureCreatedArm_ = false;
    Timer stallGraceTimer_;
    // lastBatteryPercent, lastOnBattery, missingBatteryPercentSamples: the safety's baseline and looks.
    std::unique_ptr<LowBatterySafety> lowBatterySafety_;
    // Null when the platform reports no thermal state.
    std::unique_ptr<ThermalSafety> thermalSafety_;
    // lastDisplaySleepRequest: the requester's record of its last tool launch. None without a tool runner.
    std::unique_ptr<DisplaySleepRequester> displaySleep_;
    // pendingSleepInterruptionID: held by the monitor. None without workspace and alerts.
    std::unique_ptr<SleepInterruptionMonitor> sleepInterruptions_;
    bool isDuplicateInstance_ = false;
    NotificationForegroundPresenter notificationPresenter_;
    bool isTiltSupported_ = false;

    NotificationPoster notificationPoster_;
    UpdaterController updater_;
    // Stands in for a platform without power-source information.
    std::unique_ptr<PowerSources> unavailablePowerSources_;
    std::vector<std::unique_ptr<Workspace::Registration>> workspaceObservers_;
    std::unique_ptr<TerminationSignals> terminationSignals_;
    Preferences::ObserverId gesturePreferenceObserver_ = 0;
    bool launchCompleted_ = false;
    bool terminated_ = false;

    // The arm's ends besides a plain arm; plainArm_ says whether an arm without an end holds as well.
    std::unique_ptr<ArmLeases> leases_;
    bool plainArm_ = false;
    // Whether a plain arm held when the gesture began, for its withdrawal.
    bool plainBeforeGesture_ = false;
    // The notice of a lease that disarmed with the lid shut, shown once it opens.
    std::optional<LeaseEnd> pendingLeaseNotice_;

    ArmStateObservers armStateObservers_;
    // Last, so that it goes first: its callbacks reach the members above.
    std::unique_ptr<UserInterface> ui_;
};

} // namespace tavrin
