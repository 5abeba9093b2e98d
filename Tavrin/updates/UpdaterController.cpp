/*
 * Passes update calls on to the updater behind null checks and keeps the little state they need.
 * started_ ties start() to applicationWillTerminate(), and a date in the preferences spaces the
 * background checks. followArmState() hands the updater the armed flag, first directly and then
 * through an observer.
 */
#include "Tavrin/updates/UpdaterController.h"

#include "Tavrin/app/PreferenceKeys.h"

#include <chrono>

namespace tavrin {

void UpdaterController::start() {
    if (updater_ == nullptr || started_) {
        return;
    }
    // Set before the call, so a nested start() returns at the guard.
    started_ = true;
    updater_->start();
}

bool UpdaterController::automaticChecks() const {
    return updater_ != nullptr && updater_->automaticChecks();
}

void UpdaterController::setAutomaticChecks(bool on) {
    if (updater_ != nullptr) {
        updater_->setAutomaticChecks(on);
    }
}

void UpdaterController::setAutomaticDownloads(bool on) {
    if (updater_ != nullptr) {
        updater_->setAutomaticDownloads(on);
    }
}

void UpdaterController::checkForUpdatesNow() {
    if (updater_ != nullptr) {
        updater_->checkForUpdates();
    }
}

void UpdaterController::applicationWillTerminate() {
    if (updater_ != nullptr && started_) {
        updater_->applicationWillTerminate();
    }
}

void UpdaterController::followArmState(ArmStateOwner& owner) {
    if (updater_ == nullptr) {
        return;
    }
    Updater* updater = updater_;
    // Covers an owner that is already armed now, without waiting for the observer to report a
    // state.
    updater->setOffersHeld(owner.isEnabled());
    // The registration ends with this controller, which the updater outlives.
    armStateRegistration_ =
        owner.observeArmState([updater](const ArmState& state) { updater->setOffersHeld(state.armed); });
}

void UpdaterController::backgroundCheckIfDue() {
    if (updater_ == nullptr || !updater_->automaticChecks() || updater_->sessionInProgress()) {
        return;
    }
    const auto now = clock_.now();
    // Absent or not a date reads as the distant past.
    const auto last = preferences_.dateValue(PreferenceKeys::lastBackgroundUpdateCheck);
    if (last) {
        const double elapsed = std::chrono::duration<double>(now - *last).count();
        // At exactly 3600 s the check is still skipped, at 3601 s it runs. A stored time later
        // than now gives a negative elapsed and also skips.
        if (!(elapsed > kBackgroundCheckIntervalSeconds)) {
            return;
        }
    }
    preferences_.set(PreferenceKeys::lastBackgroundUpdateCheck, now);
    updater_->checkForUpdatesInBackground();
}

} // namespace tavrin
