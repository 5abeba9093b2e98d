#pragma once

#include "platform/sim/machine/SimMachine.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {

// One notification in the simulated notification centre.
struct SimNotification {
    std::string identifier;
    std::string title;
    std::string body;
    // The presentation bits the application's delegate answered with, when it was asked.
    std::optional<std::uint32_t> presentation;
};

// What the notification centre holds: the user's authorization, the delivered list, and what the application asked.
struct SimNotificationCenterState {
    bool authorized = true;
    int authorizationRequests = 0;
    std::uint32_t lastRequestedOptions = 0;
    std::vector<SimNotification> delivered;
    std::vector<std::string> removed; // identifiers removed, oldest first (the most recent ones only)
    std::string error;                // set when the state could not be read
};

// The user-notification centre of the simulated MacBook, kept in "notifications.json". Authorization is granted
// until the user denies it.
class SimNotificationCenterDevice {
public:
    explicit SimNotificationCenterDevice(std::shared_ptr<SimMachine> machine) : machine_(std::move(machine)) {}

    // --- Inputs ---
    SimStatus setAuthorized(bool granted);
    // Empties the delivered list.
    SimStatus clear();

    // --- Observables ---
    SimNotificationCenterState state() const;

    // --- The application's side ---
    // Records the request and answers whether notifications are allowed.
    bool requestAuthorization(std::uint32_t options);
    // Delivers a notification, replacing one with the same identifier. Dropped when not authorized.
    SimStatus deliver(const SimNotification& notification);
    // Records the presentation answer for the delivered notification with this identifier.
    SimStatus setPresentation(const std::string& identifier, std::uint32_t presentation);
    SimStatus removeDelivered(const std::vector<std::string>& identifiers);

    static constexpr std::string_view document = "notifications";

private:
    std::shared_ptr<SimMachine> machine_;
};

} // namespace tavrin
