#pragma once

#include "platform/sim/power/SimPowerEventHub.h"
#include "platform/sim/power/SimWorkspaceDevice.h"

#include "Tavrin/ports/Workspace.h"

namespace tavrin {

// The desktop session of the simulated MacBook: sleep and wake events arrive through the event hub; process
// lookups read the machine; opened URLs are recorded.
class SimWorkspace final : public Workspace {
public:
    SimWorkspace(std::shared_ptr<SimMachine> machine, std::shared_ptr<SimPowerEventHub> events)
        : device_(std::move(machine)), events_(std::move(events)) {}

    std::unique_ptr<Registration> observe(Event event, std::function<void()> handler) override {
        return events_->addWorkspaceObserver(event, std::move(handler));
    }
    std::optional<std::string> runningApplicationBundleIdentifier(int pid) const override {
        return device_.bundleIdentifier(pid);
    }
    std::optional<std::string> processExecutablePath(int pid) const override { return device_.processPath(pid); }
    bool openURL(const std::string& url) override { return device_.recordOpenedURL(url); }

private:
    SimWorkspaceDevice device_;
    std::shared_ptr<SimPowerEventHub> events_;
};

} // namespace tavrin
