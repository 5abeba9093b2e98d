#pragma once

#include "platform/sim/SimHandlerList.h"
#include "platform/sim/SimWorkspaceDevice.h"

#include "Tavrin/ports/Workspace.h"

#include <array>

namespace tavrin {

// The desktop session of the simulated MacBook: sleep and wake events arrive through deliver(); process lookups
// read the machine; opened URLs are recorded.
class SimWorkspace final : public Workspace {
public:
    explicit SimWorkspace(std::shared_ptr<SimMachine> machine) : device_(std::move(machine)) {}

    std::unique_ptr<Registration> observe(Event event, std::function<void()> handler) override {
        return handlers_[index(event)].add(std::move(handler));
    }
    std::optional<std::string> runningApplicationBundleIdentifier(int pid) const override {
        return device_.bundleIdentifier(pid);
    }
    std::optional<std::string> processExecutablePath(int pid) const override { return device_.processPath(pid); }
    bool openURL(const std::string& url) override { return device_.recordOpenedURL(url); }

    // Main thread: the event happened on the machine.
    void deliver(Event event) const { handlers_[index(event)].notify(); }

private:
    static std::size_t index(Event event) { return static_cast<std::size_t>(event); }

    SimWorkspaceDevice device_;
    std::array<SimHandlerList<Registration>, 3> handlers_;
};

} // namespace tavrin
