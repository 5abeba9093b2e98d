#pragma once

#include "platform/sim/machine/SimMachine.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {

// The processes the simulated MacBook knows by pid, kept in "workspace.json": running applications with their
// bundle identifiers, and executable paths (the simulated tools add theirs when they run). URLs opened through
// the workspace go to "opened-urls.log".
class SimWorkspaceDevice {
public:
    static constexpr std::string_view document = "workspace";
    static constexpr std::string_view openedLog = "opened-urls";

    explicit SimWorkspaceDevice(std::shared_ptr<SimMachine> machine) : machine_(std::move(machine)) {}

    // --- Inputs ---
    // A running application with this pid; none: the application has no bundle identifier.
    SimStatus setApplication(int pid, const std::optional<std::string>& bundleIdentifier);
    // The executable path of a process; none removes it.
    SimStatus setProcessPath(int pid, const std::optional<std::string>& path);
    // Forgets the application and the path of a pid.
    SimStatus removeProcess(int pid);

    // --- Observables and the application's side ---
    std::optional<std::string> bundleIdentifier(int pid) const;
    std::optional<std::string> processPath(int pid) const;
    bool recordOpenedURL(const std::string& url) const;
    std::vector<std::string> openedURLs() const;
    std::vector<std::string> describe() const;

private:
    std::shared_ptr<SimMachine> machine_;
};

} // namespace tavrin
