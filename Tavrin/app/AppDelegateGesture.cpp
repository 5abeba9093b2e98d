/*
 * Arms by a lid gesture and takes the arm back when the gesture is withdrawn. The lid driver
 * reports progress to the overlay and activation or cancellation to handleGestureActivation, which
 * remembers how things stood before so that a cancel undoes only what the gesture added. Once
 * handleLidChange has set didFullyClose_, a cancel leaves the arm standing. When the overlay
 * reports a stall, an arm the gesture created gets a grace period, which ends in a disarm unless a
 * lid change, a cancel or another arm change ends it first.
 */
#include "Tavrin/app/AppDelegate.h"

#include "Tavrin/app/PreferenceKeys.h"

#include <QPointer>

#include <chrono>

namespace tavrin {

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
        // lidDriver_ stays null and no preference observer is added, so code that uses the driver
        // has to check it first.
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
    // Launch creates the lid observer before this, and its presence implies that lidState is not
    // null. A lid already shut starts paused; an unknown state does not.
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
        // A gesture over an arm held by leases makes it plain only if the lid really shuts.
        plainBeforeGesture_ = plainArm_;
        // isEnabled_ and plainArm_ are read before this call because a successful arm sets both.
        // For example, with only a lease holding the arm, plainBeforeGesture_ is false and
        // gestureCreatedArm_ becomes false, so a cancel clears plainArm_ and keeps the arm.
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
    // Without the animation nothing was presented on activation, so there is no fade to run and
    // the watchdog is stopped directly.
    if (!playCloseAnimation && umbraOverlay_) {
        umbraOverlay_->stopStaleWatchdog();
    }
    if (!didFullyClose_) {
        if (playCloseAnimation && umbraOverlay_) {
            umbraOverlay_->cancelSmoothly(UmbraOverlay::kCancelFadeSeconds);
        }
        if (gestureCreatedArm_) {
            setArmed(false);
        } else if (isEnabled_ && !plainBeforeGesture_) {
            plainArm_ = false; // withdrawn: the leases hold the arm again, and end it
            refreshStatusIcon();
        }
    }
    gestureCreatedArm_ = false;
}

void AppDelegate::handleOverlayStalled() {
    if (lidDriver_) {
        lidDriver_->cancelActivation();
    }
    // An arm that stood before the gesture is not put on the timer.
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
    // The timer has already fired, so its handle is let go before setArmed calls endStallGrace,
    // which would otherwise take the grace for running and log its end.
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
    // Callers such as setArmed and handleLidChange call this unconditionally; without a running
    // grace it changes nothing and logs nothing.
    if (!stallGraceTimer_.active()) {
        return;
    }
    stallGraceTimer_.reset();
    log("gesture: stall grace ended (" + reason + ")");
}

} // namespace tavrin
