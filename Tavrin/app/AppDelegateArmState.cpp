#include "Tavrin/app/AppDelegate.h"

#include "Tavrin/app/PreferenceKeys.h"

#include <QPointer>

#include <algorithm>
#include <chrono>

namespace tavrin {

bool AppDelegate::clearOverride() {
    return clearOverrideWithFallback(tavrin_.get(), *platform_.lidSleepOverride, env_.log);
}

bool AppDelegate::setArmed(bool on) {
    if (on) {
        const bool ok = armOverride();
        if (ok) {
            holdPlainArm();
        }
        return ok;
    }

    endStallGrace("arm state changed");
    const bool wasArmed = isEnabled_;
    const bool ok = clearOverride();
    isEnabled_ = false;
    lidNotHeld_ = false;
    // Whoever disarms, the gesture's arm is gone: a later withdrawal of that gesture must not undo a new arm.
    gestureCreatedArm_ = false;
    // And every end the arm carried with it.
    plainArm_ = false;
    leases_->endAll("Tavrin was disarmed");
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

// An arm without an end: leases that end from now on no longer disarm.
void AppDelegate::holdPlainArm() {
    if (!plainArm_ && !leases_->empty()) {
        log("armed until disarmed; the leases no longer end the arm");
    }
    plainArm_ = true;
    refreshStatusIcon();
}

// The arm step every arm shares, plain or with an end.
bool AppDelegate::armOverride() {
    endStallGrace("arm state changed");
    const bool wasArmed = isEnabled_;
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
            lidNotHeld_ = false;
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
    // Doubt resolves towards disarmed, for the ends the arm carried too.
    plainArm_ = false;
    leases_->endAll("Tavrin could not keep the lid awake");
    if (wasArmed) {
        // A failed re-send leaves the earlier override standing: take it back as any disarm does, with its retries.
        setArmed(false);
        return false;
    }
    isEnabled_ = false;
    platform_.preferences->set(PreferenceKeys::tavrinEnabled, false);
    refreshStatusIcon();
    return false;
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
            holdPlainArm(); // asked to arm without an end: the arm no longer ends with its leases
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

// Doubt resolves towards disarmed: an override the platform has lost is disarmed at once; one it does not honour for
// now stays armed, visibly not holding the lid, until the platform says it holds it again or has lost it.
void AppDelegate::handleOverrideStanding(const OverrideStanding& standing) {
    if (!isEnabled_) {
        return; // about an arm that has ended meanwhile
    }
    switch (standing.change) {
    case OverrideStanding::Change::notHonoured:
        if (lidNotHeld_) {
            return;
        }
        lidNotHeld_ = true;
        log("armed, but the lid is not held now: " + standing.reason);
        notificationPoster_.postLidNotHeld(standing.reason);
        break;
    case OverrideStanding::Change::honouredAgain:
        lidNotHeld_ = false;
        log("the lid is held again: " + standing.reason);
        notificationPoster_.postLidHeldAgain(standing.reason);
        break;
    case OverrideStanding::Change::lost:
        log("arm lost: " + standing.reason + " Disarming");
        if (setArmed(false)) {
            notificationPoster_.postArmLost(standing.reason);
        }
        return;
    }
    refreshStatusIcon();
}

void AppDelegate::handleLidChange(std::optional<bool> closed) {
    if (!closed) {
        log("lid state-change notification: AppleClamshellState unavailable; preserving current state");
        return;
    }
    if (!*closed) {
        showPendingLeaseNotice();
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

// Observers redraw themselves; an unchanged state is not announced again.
void AppDelegate::refreshStatusIcon() {
    armStateObservers_.announce(ArmState{isEnabled_, kernelRestorePending_, leaseHoldTexts(), lidNotHeld()});
}

} // namespace tavrin
