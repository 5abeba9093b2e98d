#include "Tavrin/app/AppDelegate.h"

#include "Tavrin/app/PreferenceKeys.h"
#include "Tavrin/app/TerminationSignals.h"
#include "Tavrin/automation/AutomationIntents.h"
#include "Tavrin/power/UnavailablePowerSources.h"
#include "core/BundleLocator.h"
#include "core/PidFile.h"

#include <QMetaObject>
#include <QPointer>
#include <QRectF>

#include <algorithm>
#include <unistd.h>

namespace tavrin {

namespace {

constexpr const char* kPidFileUnwritableReport =
    "Tavrin could not record that it is running, so it cannot be relaunched after a crash.";

} // namespace

AppDelegate::AppDelegate(Platform& platform, Environment environment)
    : platform_(platform), env_(std::move(environment)), notificationPoster_(*platform.userNotifications),
      updater_(platform.updater.get(), *platform.preferences, env_.clock) {
    createPowerLogic();
}

// The low-battery safety, the display-sleep request and the sleep attribution; the controller only forwards to
// them. They live as long as the controller, so their hooks may use it directly.
void AppDelegate::createPowerLogic() {
    if (!platform_.powerSources) {
        unavailablePowerSources_ = std::make_unique<UnavailablePowerSources>();
    }
    const PowerSources& powerSources = platform_.powerSources ? *platform_.powerSources : *unavailablePowerSources_;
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
    if (platform_.workspace && platform_.alerts) {
        sleepInterruptions_ = std::make_unique<SleepInterruptionMonitor>(
            *platform_.workspace, *platform_.alerts, env_.clock, static_cast<std::int32_t>(::getpid()),
            SleepInterruptionMonitor::Hooks{
                .readSleepInfo = [this]() -> std::optional<SleepInfo> {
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

AppDelegate::~AppDelegate() {
    if (gesturePreferenceObserver_ != 0) {
        platform_.preferences->removeObserver(gesturePreferenceObserver_);
    }
    lidDriver_.reset(); // before the overlay its progress reaches
    stallGraceTimer_.reset();
    if (platform_.automationInbox) {
        platform_.automationInbox->setUrlHandler(nullptr);
        platform_.automationInbox->setActionHandler(nullptr);
    }
    if (platform_.userNotifications) {
        platform_.userNotifications->setDelegate(nullptr);
    }
    kernelRestoreRetryTimer_.reset();
}

void AppDelegate::setUserInterface(std::unique_ptr<UserInterface> ui) {
    ui_ = std::move(ui);
}

void AppDelegate::installMainMenu() {
    if (ui_) {
        ui_->installMainMenu();
    }
}

void AppDelegate::createStatusItem() {
    if (ui_) {
        ui_->createStatusItem();
    }
}

// Observers redraw themselves; an unchanged state is not announced again.
void AppDelegate::refreshStatusIcon() {
    armStateObservers_.announce(ArmState{isEnabled_, kernelRestorePending_});
}

void AppDelegate::showOnboardingGate() {
    if (ui_) {
        ui_->showOnboarding(false);
    }
}

void AppDelegate::showOnboardingReview() {
    if (ui_) {
        ui_->showOnboarding(true);
    }
}

std::optional<QRect> AppDelegate::statusButtonFrame() const {
    const StatusItemHost* host = platform_.statusItemHost.get();
    if (host == nullptr || !host->isVisible()) {
        return std::nullopt;
    }
    return host->buttonWindowFrame();
}

std::vector<QRect> AppDelegate::screenFrames() const {
    std::vector<QRect> frames;
    if (platform_.screens) {
        for (const ScreenInfo& screen : platform_.screens->screens()) {
            frames.push_back(QRectF(screen.frame.x, screen.frame.y, screen.frame.width, screen.frame.height)
                                 .toAlignedRect());
        }
    }
    return frames;
}

void AppDelegate::log(std::string_view message) const {
    if (env_.log) {
        env_.log(message);
    }
}

// ---- Launch ----

void AppDelegate::applicationDidFinishLaunching() {
    // A tuning run of the onboarding never gets here: main shows its windows instead and starts nothing else.

    // Accessory activation policy: no Dock icon (the platform's application object; nothing to do elsewhere).
    installMainMenu();

    // In-memory defaults only; nothing is written.
    platform_.preferences->registerDefaults({
        {PreferenceKeys::armWithRightClick, true},
        {PreferenceKeys::armWithShortcut, false},
        {PreferenceKeys::gestureEnabled, true},
        {PreferenceKeys::playCloseAnimation, true},
        {PreferenceKeys::thermalDisarm, true},
    });

    platform_.userNotifications->setDelegate(&notificationPresenter_);

    createStatusItem();

    if (!platform_.preferences->boolValue(PreferenceKeys::onboardingCompleted)) {
        showOnboardingGate();
    }

    // Automation may arrive from now on; until the controller exists URLs are queued and actions answer not ready.
    if (platform_.automationInbox) {
        QPointer<AppDelegate> self(this);
        platform_.automationInbox->setUrlHandler([self](const std::vector<std::string>& urls) {
            if (self) {
                self->applicationOpenURLs(urls);
            }
        });
        platform_.automationInbox->setActionHandler([self](AutomationAction action, AutomationInbox::Reply reply) {
            const AutomationAnswer answer =
                self ? self->performAction(action) : AutomationIntents::perform(action, nullptr);
            if (reply) {
                reply(answer);
            }
        });
    }

    QPointer<AppDelegate> self(this);
    env_.scheduler.post([self] {
        if (self) {
            self->completeLaunch();
        }
    });
}

void AppDelegate::completeLaunch() {
    if (launchCompleted_ || terminated_) {
        return;
    }
    launchCompleted_ = true;

    if (env_.instanceLock == InstanceLock::State::unavailable) {
        log("launch: single-instance lock FAILED (" + env_.instanceLockError + "); relying on the pid file alone");
    }
    const LaunchRecoveryResult result = LaunchRecovery::recoverFromUncleanExit(
        *platform_.lidSleepOverride, env_.log, env_.instanceLock != InstanceLock::State::heldElsewhere);
    if (result == LaunchRecoveryResult::liveInstance) {
        log("launch ABORTED: another live Tavrin instance is running; exiting without touching shared state");
        isDuplicateInstance_ = true;
        env_.terminate();
        return;
    }

    startUpdater();
    createPowerSourceObserver();

    tavrin_ = TavrinController::create(*platform_.lidSleepOverride, *platform_.idleSleepBlock);
    if (!tavrin_) {
        log("launch ABORTED: could not open IOPMrootDomain connection");
        env_.terminate();
        return;
    }

    registerWorkspaceObservers();

    if (env_.installSignalHandlers) {
        QPointer<AppDelegate> self(this);
        installTerminationHandlers([self] {
            TerminationSignals::cancelAlarm();
            if (self) {
                self->log("termination signal received; quitting cleanly");
                self->env_.terminate();
            }
        });
    }

    writePidFile();

    log(result == LaunchRecoveryResult::uncleanExit
            ? "launch (after previous unclean exit; restoration is rechecked below)"
            : "launch");

    startRelaunchAgent();
    createLidObserver();
    startHotKey();
    startGestureSession();

    // Always start disarmed; this also clears whatever an earlier instance left set.
    setArmed(false);

    drainPendingAutomationVerbs();
}

// Without the pid file neither the watchdog nor the next launch can tell a crash from a clean exit, so the user is
// told that crash recovery is not active, as for a relaunch agent that cannot run. Arming still works.
void AppDelegate::writePidFile() {
    const FileIO::WriteResult written = PidFile::write(static_cast<std::int32_t>(::getpid()), env_.executablePath);
    if (written.ok) {
        return;
    }
    log("launch: pid file write FAILED (" + written.error + "); crash recovery is not active");
    notificationPoster_.postCrashRecoveryUnavailable(kPidFileUnwritableReport);
}

void AppDelegate::startRelaunchAgent() {
    // A back end without agent services (a test double of the platform) runs without the watchdog.
    if (!platform_.agentServices || !platform_.codeSignature) {
        return;
    }
    std::string bundleIdentifier;
    if (!env_.executablePath.empty()) {
        const auto bundle = BundleLocator::mainBundle(env_.executablePath);
        bundleIdentifier = BundleLocator::infoString(bundle, "CFBundleIdentifier").value_or("");
    }
    QPointer<AppDelegate> self(this);
    if (platform_.processExits && !bundleIdentifier.empty()) {
        keptAgent_ = platform_.agentServices->agent(RelaunchAgentController::agentLabel(bundleIdentifier));
    }
    if (keptAgent_) {
        watchdogKeeper_ = std::make_unique<WatchdogKeeper>(WatchdogKeeper::Dependencies{
            .processExits = *platform_.processExits,
            .agentService = *keptAgent_,
            .scheduler = env_.scheduler,
            .clock = env_.clock,
            .watchedByPidFile =
                [] {
                    const auto record = PidFile::read();
                    return record && record->pid == static_cast<std::int32_t>(::getpid());
                },
            .log = [logFn = env_.log](const std::string& line) { logFn(line); },
            .onGaveUp =
                [self](const std::string& reason) {
                    if (self) {
                        self->notificationPoster_.postCrashRecoveryUnavailable(reason);
                    }
                },
        });
    }
    relaunchAgent_ = std::make_unique<RelaunchAgentController>(
        RelaunchAgentController::Dependencies{
            .agentServices = *platform_.agentServices,
            .codeSignature = *platform_.codeSignature,
            .clock = env_.clock,
            .bundleIdentifier = std::move(bundleIdentifier),
            .log = [logFn = env_.log](const std::string& line) { logFn(line); },
            // Called on the check's worker; a queued call to a deleted receiver is dropped by Qt.
            .postToMain =
                [this](std::function<void()> fn) {
                    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
                },
            .worker = nullptr, // the check's own thread
        },
        [self](const std::string& reason) {
            if (self) {
                self->notificationPoster_.postCrashRecoveryUnavailable(reason);
            }
        });
    // A watchdog that dies while this instance runs is kickstarted again.
    relaunchAgent_->setOnWatchdogRunning([self](int pid) {
        if (self && self->watchdogKeeper_ && !self->terminated_) {
            self->watchdogKeeper_->follow(pid);
        }
    });
    relaunchAgent_->start();
}

void AppDelegate::startHotKey() {
    // A back end without global hot keys runs without the shortcut.
    if (!platform_.hotKeys) {
        return;
    }
    QPointer<AppDelegate> self(this);
    hotKeyController_ = std::make_unique<HotKeyController>(
        *platform_.hotKeys,
        [self] {
            if (!self) {
                return;
            }
            self->env_.scheduler.post([self] {
                // Read at every press: switching the preference off takes effect even if unregistering was skipped.
                if (self && self->platform_.preferences->boolValue(PreferenceKeys::armWithShortcut)) {
                    self->toggleArmed();
                }
            });
        },
        [this](const std::string& line) { log(line); });
    if (platform_.preferences->boolValue(PreferenceKeys::armWithShortcut)) {
        hotKeyController_->registerHotKey();
    } else {
        hotKeyController_->unregisterHotKey();
    }
}

void AppDelegate::setShortcutEnabled(bool on) {
    platform_.preferences->set(PreferenceKeys::armWithShortcut, on);
    if (!hotKeyController_) {
        return;
    }
    if (on) {
        hotKeyController_->registerHotKey();
    } else {
        hotKeyController_->unregisterHotKey();
    }
}

// Every call tries again, so the pane's warning goes once the other program gives the combination up.
bool AppDelegate::isShortcutRegistered() {
    if (!hotKeyController_) {
        return false;
    }
    if (platform_.preferences->boolValue(PreferenceKeys::armWithShortcut)) {
        hotKeyController_->registerHotKey();
    }
    return hotKeyController_->isRegistered();
}

void AppDelegate::openSettings() {
    if (ui_) {
        ui_->openSettings();
    }
}

void AppDelegate::startUpdater() {
    updater_.start();
}

void AppDelegate::updaterBackgroundCheckIfDue() {
    updater_.backgroundCheckIfDue();
}

void AppDelegate::createPowerSourceObserver() {
    if (!platform_.powerSources) {
        return;
    }
    QPointer<AppDelegate> self(this);
    powerSourceObserver_ = PowerSourceObserver::create(*platform_.powerSources, [self] {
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
    const auto observe = [&](Workspace::Event event, void (AppDelegate::*handler)()) {
        if (auto registration = platform_.workspace->observe(event, [self, handler] {
                if (self) {
                    (self.data()->*handler)();
                }
            })) {
            workspaceObservers_.push_back(std::move(registration));
        }
    };
    observe(Workspace::Event::systemDidWake, &AppDelegate::systemDidWake);
    observe(Workspace::Event::systemWillSleep, &AppDelegate::systemWillSleep);
    observe(Workspace::Event::screensDidWake, &AppDelegate::screensDidWake);
}

void AppDelegate::createLidObserver() {
    if (!platform_.lidState) {
        return;
    }
    QPointer<AppDelegate> self(this);
    lidObserver_ = platform_.lidState->observeChanges([self](std::optional<bool> closed) {
        if (self) {
            self->handleLidChange(closed);
        }
    });
}

// ---- Gesture arming ----

void AppDelegate::startGestureSession() {
    QPointer<AppDelegate> self(this);
    umbraOverlay_ = std::make_unique<UmbraOverlay>(
        UmbraOverlay::Dependencies{env_.clock, env_.scheduler, platform_.screens.get(),
                                   env_.makeOverlaySurface ? env_.makeOverlaySurface() : nullptr, this});
    umbraOverlay_->setOnStalled([self] {
        if (self) {
            self->handleOverlayStalled();
        }
    });

    std::unique_ptr<umbra::LidProgressDriver> driver;
    if (env_.umbraRuntime && platform_.lidAngleHid && platform_.modifierKeys) {
        const UmbraRuntime& runtime = *env_.umbraRuntime;
        // The driver is released before the overlay, and no callback of it runs after that.
        UmbraOverlay* overlay = umbraOverlay_.get();
        driver =
            umbra::LidProgressDriver::create({*platform_.lidAngleHid, *platform_.modifierKeys, runtime.uptime,
                                              runtime.mainQueue, runtime.systemLog, runtime.makeQueue},
                                             [overlay](double progress, double) { overlay->noteProgress(progress); });
    }
    if (!driver) {
        // A back end that knows why the gesture cannot work has logged it.
        if (platform_.gestureUnavailableReason.empty()) {
            log("gesture: no lid-angle sensor; Option-and-close arming is unavailable on this Mac");
        }
        return;
    }
    isTiltSupported_ = true;
    driver->setOnDemandSampling(true);
    driver->setDiag([logFn = env_.log](const std::string& text) { logFn(text); });
    driver->setEnabled(platform_.preferences->boolValue(PreferenceKeys::gestureEnabled));
    driver->setRequireOptionActivation(true);
    driver->setActivationDegrees(kGestureActivationDegrees);
    driver->setOnActivation([self](bool activated) {
        if (self) {
            self->handleGestureActivation(activated);
        }
    });
    driver->start();
    lidDriver_ = std::move(driver);
    lidDriver_->setSamplingPaused(lidObserver_ && platform_.lidState->isLidClosed() == true);

    // The switch takes effect at once, whoever writes it.
    gesturePreferenceObserver_ = platform_.preferences->addObserver([self](const std::string& key) {
        if (self && self->lidDriver_ && key == PreferenceKeys::gestureEnabled) {
            const bool enabled = self->platform_.preferences->boolValue(PreferenceKeys::gestureEnabled);
            self->lidDriver_->setEnabled(enabled);
            self->log(enabled ? "gesture: switched on" : "gesture: switched off");
        }
    });
}

void AppDelegate::handleGestureActivation(bool activated) {
    const bool playCloseAnimation = platform_.preferences->boolValue(PreferenceKeys::playCloseAnimation);
    if (activated) {
        didFullyClose_ = false;
        const bool wasArmed = isEnabled_;
        const bool ok = setArmed(true);
        gestureCreatedArm_ = !wasArmed && ok;
        if (!ok || !umbraOverlay_) {
            return;
        }
        if (playCloseAnimation) {
            umbraOverlay_->present();
        }
        umbraOverlay_->restartStaleWatchdog();
        return;
    }

    endStallGrace("driver cancelled gesture");
    if (!playCloseAnimation && umbraOverlay_) {
        umbraOverlay_->stopStaleWatchdog();
    }
    if (!didFullyClose_) {
        if (playCloseAnimation && umbraOverlay_) {
            umbraOverlay_->cancelSmoothly(UmbraOverlay::kCancelFadeSeconds);
        }
        if (gestureCreatedArm_) {
            setArmed(false);
        }
    }
    gestureCreatedArm_ = false;
}

void AppDelegate::handleOverlayStalled() {
    if (lidDriver_) {
        lidDriver_->cancelActivation();
    }
    if (!isEnabled_ || !gestureCreatedArm_ || didFullyClose_) {
        return;
    }
    log("gesture: lid stream stalled mid-close; holding arm " + std::to_string(static_cast<int>(kStallGraceSeconds)) +
        "s for a confirmed close");
    stallGraceTimer_.reset();
    QPointer<AppDelegate> self(this);
    const auto delay =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::duration<double>(kStallGraceSeconds));
    stallGraceTimer_ = Timer(env_.scheduler, env_.scheduler.after(delay, [self] {
        if (self) {
            self->stallGraceExpired();
        }
    }));
}

void AppDelegate::stallGraceExpired() {
    stallGraceTimer_.release();
    if (!isEnabled_ || !gestureCreatedArm_ || didFullyClose_) {
        return;
    }
    log("gesture: stall grace expired with no full close; disarming");
    gestureCreatedArm_ = false;
    setArmed(false);
    if (lidDriver_) {
        lidDriver_->cancelActivation();
    }
}

void AppDelegate::endStallGrace(const std::string& reason) {
    if (!stallGraceTimer_.active()) {
        return;
    }
    stallGraceTimer_.reset();
    log("gesture: stall grace ended (" + reason + ")");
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

void AppDelegate::installTerminationHandlers(std::function<void()> onQuit) {
    terminationSignals_ = TerminationSignals::install(std::move(onQuit));
}

// ---- Termination ----

void AppDelegate::applicationWillTerminate() {
    if (terminated_) {
        return;
    }
    terminated_ = true;
    TerminationSignals::cancelAlarm();
    kernelRestoreRetryTimer_.reset();
    watchdogKeeper_.reset(); // the watchdog's stand-down after this exit is expected
    stallGraceTimer_.reset();
    if (lidDriver_) {
        lidDriver_->stop();
    }

    if (isDuplicateInstance_) {
        log("duplicate-instance exit (shared state untouched)");
        return;
    }

    if (!clearOverride()) {
        notificationPoster_.postKernelRestoreFailed();
        log("exit with kernel flag clear FAILED; pid recovery marker intentionally preserved");
        return;
    }
    PidFile::remove();
    log("clean exit");
    // An update downloaded on its own replaces the bundle only now, when nothing of it runs any more.
    updater_.applicationWillTerminate();
}

// ---- Arm state machine ----

bool AppDelegate::clearOverride() {
    return clearOverrideWithFallback(tavrin_.get(), *platform_.lidSleepOverride, env_.log);
}

bool AppDelegate::setArmed(bool on) {
    endStallGrace("arm state changed");
    const bool wasArmed = isEnabled_;
    if (on) {
        if (tavrin_ && tavrin_->enable()) {
            if (kernelRestorePending_) {
                confirmRestored();
            }
            isEnabled_ = true;
            platform_.preferences->set(PreferenceKeys::tavrinEnabled, true);
            recordBatteryBaseline();
            if (thermalSafety_) {
                thermalSafety_->recordThermalBaseline();
            }
            if (!wasArmed) {
                log("armed");
            }
            updaterBackgroundCheckIfDue();
            refreshStatusIcon();
            return true;
        }
        log("arm FAILED: TavrinController.enable() did not succeed");
        if (const std::string refusal = platform_.lidSleepOverride->refusal(); !refusal.empty()) {
            log("arm refused: " + refusal);
            notificationPoster_.postArmRefused(refusal);
        }
        isEnabled_ = false;
        platform_.preferences->set(PreferenceKeys::tavrinEnabled, false);
        refreshStatusIcon();
        return false;
    }

    const bool ok = clearOverride();
    isEnabled_ = false;
    // Whoever disarms, the gesture's arm is gone: a later withdrawal of that gesture must not undo a new arm.
    gestureCreatedArm_ = false;
    platform_.preferences->set(PreferenceKeys::tavrinEnabled, false);
    if (ok) {
        if (kernelRestorePending_) {
            confirmRestored();
        }
        if (wasArmed) {
            log("disarmed");
        }
    } else {
        log("disarm FAILED: kernel flag clear not confirmed; entering visible retry state");
        enterRestorePending();
        scheduleRestoreRetry();
        refreshStatusIcon();
    }
    updateThermalWatch();
    refreshStatusIcon();
    return ok;
}

void AppDelegate::toggleArmed() {
    setArmed(!isEnabled_);
}

AutomationOutcome AppDelegate::requestArmState(bool armed) {
    if (!tavrin_) {
        return AutomationOutcome::appNotReady;
    }
    if (armed == isEnabled_) {
        if (armed) {
            return AutomationOutcome::alreadyInState;
        }
        // Disarmed already: make sure the override really is clear.
        if (clearOverride()) {
            confirmRestored();
            return AutomationOutcome::alreadyInState;
        }
        enterRestorePending();
        scheduleRestoreRetry();
        refreshStatusIcon();
        return AutomationOutcome::kernelFailed;
    }
    if (!armed) {
        return setArmed(false) ? AutomationOutcome::disarmed : AutomationOutcome::kernelFailed;
    }
    return setArmed(true) ? AutomationOutcome::armed : AutomationOutcome::kernelFailed;
}

void AppDelegate::enterRestorePending() {
    if (kernelRestorePending_) {
        return;
    }
    kernelRestorePending_ = true;
    kernelRestoreRetryDelay_ = kFirstRetryDelaySeconds;
    notificationPoster_.postKernelRestoreFailed();
}

void AppDelegate::scheduleRestoreRetry() {
    kernelRestoreRetryTimer_.reset();
    QPointer<AppDelegate> self(this);
    const auto delay =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::duration<double>(kernelRestoreRetryDelay_));
    const Scheduler::TimerId id = env_.scheduler.after(delay, [self] {
        if (!self) {
            return;
        }
        self->kernelRestoreRetryTimer_.release();
        self->retryKernelRestore();
    });
    kernelRestoreRetryTimer_ = Timer(env_.scheduler, id);
}

void AppDelegate::retryKernelRestore() {
    if (!kernelRestorePending_) {
        return;
    }
    if (clearOverride()) {
        confirmRestored();
        return;
    }
    kernelRestoreRetryDelay_ = std::min(kernelRestoreRetryDelay_ * 2.0, kMaxRetryDelaySeconds);
    log("kernel flag restoration retry failed; next attempt in " +
        std::to_string(static_cast<long long>(kernelRestoreRetryDelay_)) + "s");
    scheduleRestoreRetry();
}

void AppDelegate::confirmRestored() {
    if (!kernelRestorePending_) {
        return;
    }
    kernelRestorePending_ = false;
    kernelRestoreRetryTimer_.reset();
    kernelRestoreRetryDelay_ = kFirstRetryDelaySeconds;
    notificationPoster_.removeDelivered(NotificationPoster::kKernelRestoreFailedId);
    log("kernel flag restoration confirmed after retry");
    refreshStatusIcon();
}

void AppDelegate::handleLidChange(std::optional<bool> closed) {
    if (!closed) {
        log("lid state-change notification: AppleClamshellState unavailable; preserving current state");
        return;
    }
    const bool wasArmed = isEnabled_;
    const bool staysArmed = platform_.preferences->boolValue(PreferenceKeys::staysArmed);
    // Read now so the overlay steps that join with the gesture see the value of this moment.
    const bool playCloseAnimation = platform_.preferences->boolValue(PreferenceKeys::playCloseAnimation);

    bool shouldDisarm = false;
    std::string reason;
    if (*closed) {
        didFullyClose_ = true;
        reason = "lid shut; arm stands";
    } else {
        reason = "lid open";
        shouldDisarm = wasArmed && !staysArmed;
    }
    if (lidDriver_) {
        lidDriver_->setSamplingPaused(*closed);
    }
    endStallGrace(reason);
    if (umbraOverlay_) {
        if (*closed) {
            umbraOverlay_->stopStaleWatchdog();
            umbraOverlay_->setRenderingActive(false);
        } else if (umbraOverlay_->windowVisible()) {
            umbraOverlay_->setRenderingActive(true);
            umbraOverlay_->restartStaleWatchdog();
        }
        if (!*closed && lidDriver_ && !playCloseAnimation) {
            umbraOverlay_->restartStaleWatchdog();
        }
    }
    if (*closed && wasArmed) {
        requestDisplaySleep();
    }
    if (shouldDisarm) {
        setArmed(false);
    }
    updateThermalWatch();
    if (!*closed) {
        QPointer<AppDelegate> self(this);
        env_.scheduler.post([self] {
            if (self) {
                self->showPendingInterruption();
            }
        });
    }
}

void AppDelegate::updateThermalWatch() {
    if (thermalSafety_) {
        thermalSafety_->update();
    }
}

void AppDelegate::systemDidWake() {
    if (isEnabled_) {
        reapplyAfterPowerEvent(LowBatterySafety::kWakeMessage);
    }
}

void AppDelegate::systemWillSleep() {
    if (sleepInterruptions_) {
        sleepInterruptions_->noteSystemWillSleep();
    }
}

void AppDelegate::screensDidWake() {
    showPendingInterruption();
}

// ---- Automation ----

void AppDelegate::applicationOpenURLs(const std::vector<std::string>& urls) {
    for (const std::string& url : urls) {
        const auto verb = AutomationURL::parse(url);
        if (!verb) {
            continue;
        }
        if (!tavrin_) {
            pendingAutomationVerbs_.push_back(*verb);
            continue;
        }
        executeAutomationVerb(*verb);
    }
}

void AppDelegate::executeAutomationVerb(AutomationURL::Verb verb) {
    switch (verb) {
    case AutomationURL::Verb::arm:
        if (!isEnabled_) {
            requestArmState(true);
        }
        break;
    case AutomationURL::Verb::disarm:
        requestArmState(false);
        break;
    case AutomationURL::Verb::toggle:
        requestArmState(kernelRestorePending_ ? false : !isEnabled_);
        break;
    }
}

void AppDelegate::drainPendingAutomationVerbs() {
    const std::vector<AutomationURL::Verb> verbs = std::exchange(pendingAutomationVerbs_, {});
    for (const AutomationURL::Verb verb : verbs) {
        executeAutomationVerb(verb);
    }
}

AutomationAnswer AppDelegate::performAction(AutomationAction action) {
    return AutomationIntents::perform(action, this);
}

} // namespace tavrin
