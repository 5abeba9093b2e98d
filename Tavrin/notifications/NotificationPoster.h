#pragma once

#include "Tavrin/ports/ThermalState.h"
#include "Tavrin/ports/UserNotifications.h"

#include <string>

namespace tavrin {

// The application's notifications: fixed identifiers and texts, one posting operation.
class NotificationPoster {
public:
    static constexpr const char* kKernelRestoreFailedId = "com.velmar.tavrin.kernelRestoreFailed";
    static constexpr const char* kKernelRestoreFailedTitle = "Lid sleep could not be restored";
    static constexpr const char* kKernelRestoreFailedBody =
        "Tavrin is retrying. Until the warning icon clears, open the lid before leaving your Mac; restarting the Mac "
        "always resets this setting.";

    static constexpr const char* kLowBatteryDisarmId = "com.velmar.tavrin.lowBatteryDisarm";
    static constexpr const char* kLowBatteryDisarmTitle = "Tavrin disarmed";

    static constexpr const char* kBatteryTelemetryUnavailableId = "com.velmar.tavrin.batteryTelemetryUnavailable";
    static constexpr const char* kBatteryTelemetryUnavailableTitle = "Tavrin disarmed as a precaution";
    static constexpr const char* kBatteryTelemetryUnavailableBody =
        "macOS stopped reporting battery charge while the low-battery safety was enabled. Tavrin disarmed so the Mac "
        "can sleep.";

    static constexpr const char* kThermalDisarmId = "com.velmar.tavrin.thermalDisarm";
    static constexpr const char* kThermalDisarmTitle = "Tavrin disarmed to cool down";

    static constexpr const char* kDisplayDarkenFailureId = "com.velmar.tavrin.displayDarkenFailure";
    static constexpr const char* kDisplayDarkenFailureTitle = "Tavrin could not turn off the screen";
    static constexpr const char* kDisplayDarkenFailureBody =
        "Your Mac stays awake, but the built-in display may still be on behind the closed lid. Opening and closing "
        "the lid again usually fixes it.";

    static constexpr const char* kCrashRecoveryUnavailableId = "com.velmar.tavrin.crashRecoveryUnavailable";
    static constexpr const char* kCrashRecoveryUnavailableTitle = "Crash recovery is not active";

    // The platform refused to keep the lid awake and said why (the body is its explanation).
    static constexpr const char* kArmRefusedId = "com.velmar.tavrin.armRefused";
    static constexpr const char* kArmRefusedTitle = "Tavrin could not arm";

    // The last lease that held the arm ended on its own (the title and body say which, ArmLease.h).
    static constexpr const char* kLeaseEndedId = "com.velmar.tavrin.leaseEnded";
    // An automation URL asked for something that cannot be done; nobody else would hear of it.
    static constexpr const char* kAutomationRefusedId = "com.velmar.tavrin.automationRefused";
    static constexpr const char* kAutomationRefusedTitle = "Tavrin did not arm";
    // The platform does not hold the lid for now, holds it again (replacing the first), or lost the arm; the body is
    // its reason.
    static constexpr const char* kLidStandingId = "com.velmar.tavrin.lidStanding";
    static constexpr const char* kLidNotHeldTitle = "Tavrin is not holding the lid now";
    static constexpr const char* kLidHeldAgainTitle = "Tavrin holds the lid again";
    static constexpr const char* kArmLostId = "com.velmar.tavrin.armLost";
    static constexpr const char* kArmLostTitle = "Tavrin disarmed";

    // The stored preferences were not used; the body says why.
    static constexpr const char* kPreferencesRefusedId = "com.velmar.tavrin.preferencesRefused";
    static constexpr const char* kPreferencesRefusedTitle = "Tavrin ignored its settings";

    // Alert and provisional: shown without a prompt, never with sound or badge.
    static constexpr std::uint32_t kAuthorizationOptions =
        NotificationAuthorization::alert | NotificationAuthorization::provisional;

    // The port must outlive the poster and any authorization completion still in flight.
    explicit NotificationPoster(UserNotifications& center) : center_(center) {}

    // Asks for authorization (every time; the platform answers at once after the first) and, when granted, adds an
    // immediate request. Denial or a failed add leaves no trace.
    void postUserNotification(const std::string& title, const std::string& body, const std::string& identifier);
    void removeDelivered(const std::string& identifier);

    // Convenience posts of the fixed notifications.
    void postKernelRestoreFailed();
    void postLowBatteryDisarm(int percent);
    void postBatteryTelemetryUnavailable();
    void postThermalDisarm(ThermalPressure pressure);
    void postDisplayDarkenFailure();
    void postCrashRecoveryUnavailable(const std::string& reason);
    void postArmRefused(const std::string& explanation);
    void postLeaseEnded(const std::string& title, const std::string& body);
    void postAutomationRefused(const std::string& url, const std::string& reason);
    void postLidNotHeld(const std::string& reason);
    void postLidHeldAgain(const std::string& reason);
    void postArmLost(const std::string& reason);
    void postPreferencesRefused(const std::string& reason);

    static std::string lowBatteryDisarmBody(int percent);
    static std::string thermalDisarmBody(ThermalPressure pressure);
    static std::string crashRecoveryUnavailableBody(const std::string& reason);

private:
    UserNotifications& center_;
};

} // namespace tavrin
