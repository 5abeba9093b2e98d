#include "Tavrin/app/AppDelegate.h"

#include "Tavrin/app/PreferenceKeys.h"
#include "Tavrin/app/TerminationSignals.h"
#include "Tavrin/automation/AutomationIntents.h"
#include "core/BundleLocator.h"
#include "core/PidFile.h"

#include <QMetaObject>
#include <QPointer>

#include <unistd.h>

namespace tavrin {

namespace {

constexpr const char* kPidFileUnwritableReport =
    "Tavrin could not record that it is running, so it cannot be relaunched after a crash.";

} // namespace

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
    noteRefusedPreferences();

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
        platform_.automationInbox->setLeaseHandler([self](LeaseRequest request, AutomationInbox::Reply reply) {
            const AutomationAnswer answer =
                self ? self->armWithLease(std::move(request))
                     : AutomationAnswer{false, AutomationIntents::kAppNotReadyText, {}, AutomationRefusal::notReady};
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
    observeOverrideStanding();
    startHotKey();
    startGestureSession();

    // Always start disarmed; this also clears whatever an earlier instance left set.
    setArmed(false);

    // From here automation clients see the state, and every change of it.
    publishAutomationState();
    QPointer<AppDelegate> self(this);
    automationStateObserver_ = observeArmState([self](const ArmState&) {
        if (self) {
            self->publishAutomationState();
        }
    });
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

void AppDelegate::startUpdater() {
    updater_.start();
    updater_.followArmState(*this);
}

void AppDelegate::updaterBackgroundCheckIfDue() {
    updater_.backgroundCheckIfDue();
}

// Preferences the platform would not use (their place could be steered by someone else) are reported once; the
// defaults answer meanwhile.
void AppDelegate::noteRefusedPreferences() {
    if (const std::string refusal = platform_.preferences->refusal(); !refusal.empty()) {
        log("launch: preferences refused: " + refusal);
        notificationPoster_.postPreferencesRefused(refusal);
    }
}

void AppDelegate::observeOverrideStanding() {
    QPointer<AppDelegate> self(this);
    overrideStanding_ = platform_.lidSleepOverride->observeStanding([self](const OverrideStanding& standing) {
        if (self) {
            self->handleOverrideStanding(standing);
        }
    });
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

} // namespace tavrin
