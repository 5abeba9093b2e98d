#pragma once

#include "Tavrin/ports/LoginItems.h"
#include "Tavrin/ports/SystemInfo.h"
#include "platform/sim/desktop/SimSystemDevice.h"

namespace tavrin {

// The machine's OS version, model and reduce-motion setting as the system reports them.
class SimSystemInfo final : public SystemInfo {
public:
    explicit SimSystemInfo(std::shared_ptr<SimMachine> machine) : device_(std::move(machine)) {}
    std::string osVersionString() const override { return device_.stateOrFresh().osVersion; }
    std::string modelString() const override { return device_.stateOrFresh().model; }
    bool reduceMotion() const override { return device_.stateOrFresh().reduceMotion; }

private:
    SimSystemDevice device_;
};

// The application's login item: registering enables it, or leaves it waiting for approval when the machine asks
// for that; "login-item approve" then enables it. Scripted failures answer false and change nothing.
class SimLoginItems final : public LoginItems {
public:
    explicit SimLoginItems(std::shared_ptr<SimMachine> machine) : device_(std::move(machine)) {}

    Status status() const override { return static_cast<Status>(device_.stateOrFresh().loginItemStatus); }
    bool registerItem() override { return apply(true); }
    bool unregisterItem() override { return apply(false); }

private:
    bool apply(bool on) {
        bool ok = true;
        const SimStatus s = device_.change([&](SimSystemDevice::State& state) {
            if (state.loginFailures > 0) {
                --state.loginFailures;
                ok = false;
                return;
            }
            if (on) {
                state.loginItemStatus = state.loginNeedsApproval ? 2 : 1;
            } else {
                state.loginItemStatus = 0;
            }
        });
        return ok && s.ok;
    }

    SimSystemDevice device_;
};

} // namespace tavrin
