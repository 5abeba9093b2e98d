/*
 * Builds the application's user notifications and hands them to the notification port. Each named
 * post picks an identifier, a title and a body, taken from the header's constants, a body builder
 * or the caller, and passes them to postUserNotification, the one path to the port. That path asks
 * for authorization first and adds the request from the completion. The poster keeps no record of
 * what it has posted.
 */
#include "Tavrin/notifications/NotificationPoster.h"

namespace tavrin {

void NotificationPoster::postUserNotification(const std::string& title, const std::string& body,
                                              const std::string& identifier) {
    // The completion captures the port and its own copy of the request, not this or the caller's
    // strings, so it can run after the poster and those strings are gone.
    UserNotifications* center = &center_;
    NotificationRequest request{identifier, title, body};
    center_.requestAuthorization(kAuthorizationOptions, [center, request = std::move(request)](bool granted) {
        if (granted) {
            center->add(request);
        }
    });
}

void NotificationPoster::removeDelivered(const std::string& identifier) {
    center_.removeDelivered({identifier});
}

void NotificationPoster::postKernelRestoreFailed() {
    postUserNotification(kKernelRestoreFailedTitle, kKernelRestoreFailedBody, kKernelRestoreFailedId);
}

void NotificationPoster::postLowBatteryDisarm(int percent) {
    postUserNotification(kLowBatteryDisarmTitle, lowBatteryDisarmBody(percent), kLowBatteryDisarmId);
}

void NotificationPoster::postThermalDisarm(ThermalPressure pressure) {
    postUserNotification(kThermalDisarmTitle, thermalDisarmBody(pressure), kThermalDisarmId);
}

// Any pressure other than critical gets the text about five minutes in a serious state, so callers
// should pass only the level that caused the disarm.
std::string NotificationPoster::thermalDisarmBody(ThermalPressure pressure) {
    const std::string what = pressure == ThermalPressure::critical
                                 ? "Your Mac reached a critical thermal state with its lid closed."
                                 : "Your Mac stayed in a serious thermal state for 5 minutes with its lid closed.";
    return what + " Tavrin disarmed, so the Mac may now sleep to cool down.";
}

void NotificationPoster::postBatteryTelemetryUnavailable() {
    postUserNotification(kBatteryTelemetryUnavailableTitle, kBatteryTelemetryUnavailableBody,
                         kBatteryTelemetryUnavailableId);
}

void NotificationPoster::postDisplayDarkenFailure() {
    postUserNotification(kDisplayDarkenFailureTitle, kDisplayDarkenFailureBody, kDisplayDarkenFailureId);
}

void NotificationPoster::postCrashRecoveryUnavailable(const std::string& reason) {
    postUserNotification(kCrashRecoveryUnavailableTitle, crashRecoveryUnavailableBody(reason),
                         kCrashRecoveryUnavailableId);
}

void NotificationPoster::postArmRefused(const std::string& explanation) {
    postUserNotification(kArmRefusedTitle, explanation, kArmRefusedId);
}

// Leases share one identifier, whichever of them ended; only the title and body tell them apart.
void NotificationPoster::postLeaseEnded(const std::string& title, const std::string& body) {
    postUserNotification(title, body, kLeaseEndedId);
}

// The colon and the closing period are added here, so reason should come without its own period.
void NotificationPoster::postAutomationRefused(const std::string& url, const std::string& reason) {
    postUserNotification(kAutomationRefusedTitle, url + ": " + reason + ".", kAutomationRefusedId);
}

// Shares its identifier with postLidHeldAgain because both describe the same standing, of which
// only the latest matters.
void NotificationPoster::postLidNotHeld(const std::string& reason) {
    postUserNotification(kLidNotHeldTitle, reason, kLidStandingId);
}

void NotificationPoster::postLidHeldAgain(const std::string& reason) {
    postUserNotification(kLidHeldAgainTitle, reason, kLidStandingId);
}

// A delivered message about the lid standing, held or not, is out of date once the arm is lost, so
// it is removed before the new one is posted under a different identifier.
void NotificationPoster::postArmLost(const std::string& reason) {
    removeDelivered(kLidStandingId);
    postUserNotification(kArmLostTitle, reason, kArmLostId);
}

void NotificationPoster::postPreferencesRefused(const std::string& reason) {
    postUserNotification(kPreferencesRefusedTitle, reason, kPreferencesRefusedId);
}

// The percentage is inserted as given, without a range check: 9 gives "Battery dropped to 9%."
std::string NotificationPoster::lowBatteryDisarmBody(int percent) {
    return "Battery dropped to " + std::to_string(percent) +
           "%. The low-battery safety disarmed Tavrin so your Mac can sleep instead of running flat.";
}

// The fixed text starts a new sentence after a space, so reason should be a full sentence with its
// own period, unlike the reason for postAutomationRefused.
std::string NotificationPoster::crashRecoveryUnavailableBody(const std::string& reason) {
    return reason +
           " Tavrin still restores lid sleep on normal disarm and quit; restart the Mac after a forced kill if lid "
           "behavior looks wrong.";
}

} // namespace tavrin
