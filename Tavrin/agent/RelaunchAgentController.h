#pragma once

#include "Tavrin/agent/BackgroundWorker.h"
#include "Tavrin/ports/AgentService.h"
#include "Tavrin/ports/Clock.h"
#include "Tavrin/ports/CodeSignature.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace tavrin {

// Makes sure, once per launch, that the watchdog agent is registered and a watchdog process runs; otherwise reports
// in one sentence why crash recovery is not active. The check runs on a worker and never blocks the main thread.
class RelaunchAgentController {
public:
    struct Dependencies {
        AgentServices& agentServices;
        CodeSignature& codeSignature;
        // Uptime for the wait deadlines; read on the worker.
        Clock& clock;
        // The main bundle's identifier; empty for an unbundled run.
        std::string bundleIdentifier;
        // The diagnostic log; called on the worker.
        std::function<void(const std::string&)> log;
        // Queues fn onto the main thread; called on the worker.
        std::function<void(std::function<void()>)> postToMain;
        // Where the check runs; a ThreadWorker when null.
        std::unique_ptr<BackgroundWorker> worker;
    };

    static constexpr std::chrono::microseconds watchdogWait{3'000'000};
    static constexpr std::chrono::microseconds pollInterval{300'000};
    static constexpr std::chrono::microseconds firstReRegisterPause{1'000'000};
    static constexpr std::chrono::microseconds secondReRegisterPause{2'000'000};

    static constexpr const char* registrationFailedReport = "The background relaunch agent could not be registered.";
    static constexpr const char* couldNotStartReport = "The background relaunch agent could not start.";
    static constexpr const char* approvalReport =
        "Allow Tavrin in System Settings > General > Login Items to enable forced-crash recovery.";
    static constexpr const char* unknownStatusReport = "macOS reported an unknown crash-recovery status.";

    // onUnavailable receives the user-facing reason, on the main thread, at most once per start().
    RelaunchAgentController(Dependencies deps, std::function<void(const std::string&)> onUnavailable);
    // Interrupts a check in progress (see ThreadWorker); a pending report is dropped.
    ~RelaunchAgentController();
    RelaunchAgentController(const RelaunchAgentController&) = delete;
    RelaunchAgentController& operator=(const RelaunchAgentController&) = delete;

    // Main thread, once per launch. Returns at once; the check runs on the worker.
    void start();

    // Main thread, before start(): fn receives the running watchdog's pid, on the main thread, when the check ends
    // with the watchdog running (so that its exit can be followed).
    void setOnWatchdogRunning(std::function<void(int)> fn);

    static std::string agentLabel(const std::string& bundleIdentifier) { return bundleIdentifier + ".agent"; }

private:
    // What the check uses, shared with the worker so that a check stuck in a platform call never reaches into a
    // destroyed controller; once the worker is stopping, the check returns without touching anything else.
    struct Core;

    // The only strong reference: reports in flight hold it weakly, so once it is reset a late report does nothing.
    std::shared_ptr<std::function<void(const std::string&)>> onUnavailable_;
    std::shared_ptr<std::function<void(int)>> onWatchdogRunning_;
    std::shared_ptr<Core> core_;
    std::string bundleIdentifier_;
    std::unique_ptr<BackgroundWorker> worker_;
};

} // namespace tavrin
