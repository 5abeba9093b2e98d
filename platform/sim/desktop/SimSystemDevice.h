#pragma once

#include "platform/sim/machine/SimMachine.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

// The simulated MacBook's own description and settings, in the document "system": its OS version string, model
// string, whether the user asked for reduced motion, and the login-item service's status (0 not registered,
// 1 enabled, 2 requires approval, 3 not found) with whether registering needs the user's approval first.
class SimSystemDevice {
public:
    static constexpr std::string_view document = "system";
    static constexpr const char* defaultOsVersion = "Version 15.2 (Build 24C101)";
    static constexpr const char* defaultModel = "Mac15,3";

    struct State {
        std::string osVersion = defaultOsVersion;
        std::string model = defaultModel;
        bool reduceMotion = false;
        int loginItemStatus = 0;
        bool loginNeedsApproval = false;
        int loginFailures = 0; // the next N register/unregister calls fail
    };

    explicit SimSystemDevice(std::shared_ptr<SimMachine> machine) : machine_(std::move(machine)) {}

    std::optional<State> state(std::string& error) const;
    State stateOrFresh() const;
    SimStatus change(const std::function<void(State&)>& fn) const;

private:
    std::shared_ptr<SimMachine> machine_;
};

} // namespace tavrin
