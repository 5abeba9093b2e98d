/*
 * Registers, unregisters and reports on a bundle's agent definitions by way of the launcher's
 * stored state. The manager hands out one agent object per request, and each agent builds its own
 * launcher on the shared machine. Agents keep no registration state themselves, so two objects for
 * the same definition agree. Registering changes the state and starts the program within one
 * update; unregistering clears the flag in the update and stops the process afterwards.
 */
#include "platform/sim/agent/SimServiceManager.h"

#include "core/BundleLocator.h"
#include "core/os/ProcessInfo.h"

#include <unistd.h>
#include <utility>

namespace tavrin {

namespace {

class SimAgentService final : public ManagedAgent {
public:
    SimAgentService(std::shared_ptr<SimMachine> machine, std::filesystem::path bundle, std::string plistName)
        : launcher_(std::move(machine)), bundle_(std::move(bundle)), plistName_(std::move(plistName)) {}

    int status() override {
        const SimAgentLauncher::Loaded loaded = launcher_.load();
        if (!loaded.state) {
            // The registration call then reports why.
            return AgentServiceStatus::notRegistered;
        }
        return SimAgentLauncher::serviceStatus(*loaded.state, bundle_, plistName_);
    }

    AgentServiceResult registerService() override {
        AgentServiceResult result{true, {}};
        std::string error;
        // The callback fills in result, while the return value only tells whether the state could
        // be read and written. A storage failure therefore overrides whatever the callback
        // decided.
        const bool stored = launcher_.update(
            [&](SimAgentState& s) {
                if (s.registerFailures > 0) {
                    // Uses up one injected failure and stores the lower count: with
                    // registerFailures at 2, two calls fail and the third goes on to the checks
                    // below.
                    --s.registerFailures;
                    result = {false, s.registerError};
                    return;
                }
                if (!definitionPresent()) {
                    result = {false, "The specified service could not be found (" +
                                         SimAgentLauncher::definitionPath(bundle_, plistName_).string() + ")"};
                    return;
                }
                const std::string label = SimAgentLauncher::labelOf(bundle_, plistName_);
                // The definition's file name must be its label plus ".plist": label "a.b" passes
                // only for "a.b.plist".
                if (label.empty() || label + ".plist" != plistName_) {
                    result = {false, "Invalid or missing Label in " + plistName_};
                    return;
                }
                s.registered = true;
                s.bundle = bundle_.string();
                s.label = label;
                // The registration set above stays stored although the call reports failure;
                // returning here only keeps the program from being started.
                if (s.approvalRequired) {
                    result = {false, "Operation not permitted"};
                    return;
                }
                // The definition runs at load, as launchd does on registration.
                launcher_.spawnIfNeeded(s);
            },
            &error);
        if (!stored) {
            return {false, error};
        }
        return result;
    }

    AgentServiceResult unregisterService() override {
        AgentServiceResult result{true, {}};
        bool wasRunning = false;
        std::string error;
        const bool stored = launcher_.update(
            [&](SimAgentState& s) {
                if (!s.registered) {
                    result = {false, "Operation not permitted"};
                    return;
                }
                s.registered = false;
                // Pid and start time are compared together, so another process that got the same
                // pid is not taken for the watchdog.
                wasRunning = SimAgentLauncher::isAlive(s.watchdogPid, s.watchdogStartTime);
            },
            &error);
        if (!stored) {
            return {false, error};
        }
        // Unregistering boots the agent out of its domain, which ends a running instance.
        if (wasRunning) {
            // Runs once the update has returned, so the registration is already cleared when the
            // process is told to stop.
            launcher_.stopWatchdog();
        }
        return result;
    }

private:
    bool definitionPresent() const {
        // With an error code passed in, a file system error does not throw but counts as a missing
        // definition.
        std::error_code ec;
        return std::filesystem::is_regular_file(SimAgentLauncher::definitionPath(bundle_, plistName_), ec);
    }

    SimAgentLauncher launcher_;
    std::filesystem::path bundle_;
    std::string plistName_;
};

} // namespace

SimServiceManager::SimServiceManager(std::shared_ptr<SimMachine> machine, std::filesystem::path bundle)
    : machine_(std::move(machine)), bundle_(std::move(bundle)) {}

std::filesystem::path SimServiceManager::ownBundle() {
    const auto self = os::executablePath(::getpid());
    return self ? BundleLocator::mainBundle(*self) : std::filesystem::path();
}

std::unique_ptr<ManagedAgent> SimServiceManager::agentService(const std::string& plistName) {
    return std::make_unique<SimAgentService>(machine_, bundle_, plistName);
}

} // namespace tavrin
