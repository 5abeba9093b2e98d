/*
 * Checks on a worker whether the watchdog agent runs, registers or kickstarts it where needed, and
 * posts the outcome to the main thread. start() hands the worker a shared Core, whose check()
 * branches on the code signature and the service status. registerAgent() and waitForWatchdog() do
 * the steps and pass an empty optional upwards when the worker is stopping, which ends the check
 * without a report. The posted results hold the callbacks weakly, so they do nothing once the
 * controller is gone.
 */
#include "Tavrin/agent/RelaunchAgentController.h"

#include <optional>
#include <utility>

namespace tavrin {

struct RelaunchAgentController::Core {
    // Plain references: sharing Core does not extend the life of these three objects, so they have
    // to outlive any use the check makes of them.
    AgentServices& agentServices;
    CodeSignature& codeSignature;
    Clock& clock;
    std::function<void(const std::string&)> log;
    std::function<void(std::function<void()>)> postToMain;
    const std::weak_ptr<std::function<void(const std::string&)>> onUnavailable;
    const std::weak_ptr<std::function<void(int)>> onWatchdogRunning;
    // The pid the last wait saw running; only the check's worker touches it.
    int seenPid = 0;

    void check(const std::string& label, WorkerContext& worker);
    // Nothing when interrupted; otherwise whether a watchdog was seen within the wait.
    std::optional<bool> waitForWatchdog(AgentService& service, WorkerContext& worker);
    std::optional<bool> registerAgent(AgentService& service, const std::string& label, WorkerContext& worker);
    void report(const char* message);
    void announceRunning();
};

// The two callback members are declared before core_, so they already exist when Core takes its
// weak pointers to them.
RelaunchAgentController::RelaunchAgentController(Dependencies deps,
                                                 std::function<void(const std::string&)> onUnavailable)
    : onUnavailable_(std::make_shared<std::function<void(const std::string&)>>(std::move(onUnavailable))),
      onWatchdogRunning_(std::make_shared<std::function<void(int)>>()), core_(std::make_shared<Core>(Core{
                                                                            deps.agentServices,
                                                                            deps.codeSignature,
                                                                            deps.clock,
                                                                            std::move(deps.log),
                                                                            std::move(deps.postToMain),
                                                                            onUnavailable_,
                                                                            onWatchdogRunning_,
                                                                        })),
      bundleIdentifier_(std::move(deps.bundleIdentifier)),
      worker_(deps.worker ? std::move(deps.worker) : std::make_unique<ThreadWorker>()) {}

RelaunchAgentController::~RelaunchAgentController() {
    // The worker goes first, so a running check is told to stop while the callbacks still exist;
    // with a ThreadWorker this can take up to joinGrace. Resetting the callbacks afterwards turns
    // results that are already queued into no-ops.
    worker_.reset();
    onUnavailable_.reset();
    onWatchdogRunning_.reset();
}

// Assigns the function inside the shared object instead of replacing the pointer. Core's weak
// pointer was taken at construction and would expire if a new object were made here.
void RelaunchAgentController::setOnWatchdogRunning(std::function<void(int)> fn) {
    *onWatchdogRunning_ = std::move(fn);
}

void RelaunchAgentController::start() {
    if (bundleIdentifier_.empty()) {
        core_->log("relaunch agent: no bundle identifier (unbundled run); skipping");
        return;
    }
    worker_->start(
        [core = core_, label = agentLabel(bundleIdentifier_)](WorkerContext& worker) { core->check(label, worker); });
}

void RelaunchAgentController::Core::check(const std::string& label, WorkerContext& worker) {
    std::unique_ptr<AgentService> service = agentServices.agent(label);
    if (worker.stopping()) {
        return;
    }
    if (!service) {
        // A back end without a service manager answers like one that does not know the agent.
        log("relaunch agent: registration failed: no service manager");
        log("relaunch agent: running without relaunch protection");
        report(registrationFailedReport);
        return;
    }
    const std::optional<std::uint32_t> flags = codeSignature.signingFlags();
    // Flags that could not be read count as not ad-hoc, so the check goes on to the status.
    const bool adhoc = flags.has_value() && (*flags & CodeSigningFlags::adhoc) != 0;
    const int status = service->status();
    if (worker.stopping()) {
        return;
    }

    // This branch only logs and posts no report. An agent that is still enabled is unregistered;
    // with any other status there is nothing to undo here.
    if (adhoc) {
        if (status == AgentServiceStatus::enabled) {
            service->unregisterAgent();
        }
        log("relaunch agent: ad-hoc signed build (BTM cannot validate the helper); running without relaunch "
            "protection");
        return;
    }

    switch (status) {
    case AgentServiceStatus::notRegistered:
    case AgentServiceStatus::notFound: {
        const std::optional<bool> ok = registerAgent(*service, label, worker);
        // Empty means interrupted, and true means registerAgent() has already announced the
        // watchdog, so only false leads to a report.
        if (!ok.has_value() || *ok) {
            return;
        }
        log("relaunch agent: running without relaunch protection");
        report(registrationFailedReport);
        return;
    }
    case AgentServiceStatus::enabled: {
        const int kick = service->kickstart();
        if (worker.stopping()) {
            return;
        }
        // A failed kickstart does not end the check: the wait below decides by whether a watchdog
        // is seen.
        if (kick != 0) {
            log("relaunch agent: kickstart exited " + std::to_string(kick));
        }
        const std::optional<bool> running = waitForWatchdog(*service, worker);
        if (!running.has_value()) {
            return;
        }
        if (*running) {
            log("relaunch agent: watchdog running");
            announceRunning();
            return;
        }
        log("relaunch agent: watchdog did not spawn after kickstart; re-registering against the current bundle");
        // Up to two rounds, pausing 1 s and then 2 s between unregistering and registering. A
        // round that fails, whether the registration was refused or no watchdog appeared, leads to
        // the next; only after the second does the report go out.
        for (const std::chrono::microseconds pauseBefore : {firstReRegisterPause, secondReRegisterPause}) {
            service->unregisterAgent();
            if (!worker.pause(pauseBefore)) {
                return;
            }
            const std::optional<bool> ok = registerAgent(*service, label, worker);
            if (!ok.has_value() || *ok) {
                return;
            }
        }
        log("relaunch agent: re-registration did not yield a running watchdog; running without relaunch protection");
        report(couldNotStartReport);
        return;
    }
    case AgentServiceStatus::requiresApproval:
        log("relaunch agent: awaiting approval in System Settings > Login Items; running without relaunch protection");
        report(approvalReport);
        return;
    default:
        log("relaunch agent: unexpected status " + std::to_string(status) + "; running without relaunch protection");
        report(unknownStatusReport);
        return;
    }
}

// Gives false both for a refused registration and for one that yields no watchdog within the wait.
// The caller does the reporting, because it may still want to try again.
std::optional<bool> RelaunchAgentController::Core::registerAgent(AgentService& service, const std::string& label,
                                                                 WorkerContext& worker) {
    const AgentServiceResult result = service.registerAgent();
    if (worker.stopping()) {
        return std::nullopt;
    }
    if (!result.ok) {
        log("relaunch agent: registration failed: " + result.error);
        return false;
    }
    const std::optional<bool> running = waitForWatchdog(service, worker);
    if (!running.has_value()) {
        return std::nullopt;
    }
    if (*running) {
        log("relaunch agent: registered, watchdog running (" + label + ")");
        announceRunning();
        return true;
    }
    log("relaunch agent: registered (" + label + ") but watchdog did not spawn");
    return false;
}

// Looks first and tests the deadline afterwards, so there is at least one look and a last one at
// or after the deadline. If the queries took no time and the pauses were exact, looks would fall
// at 0, 0.3, 0.6 and so on up to 3.0 s, eleven in all.
std::optional<bool> RelaunchAgentController::Core::waitForWatchdog(AgentService& service, WorkerContext& worker) {
    const std::chrono::microseconds deadline = clock.uptime() + watchdogWait;
    for (;;) {
        const WatchdogProcess watchdog = service.watchdog();
        // Tested before the answer is used, so a query that returns during shutdown neither
        // changes seenPid nor leads to an announcement.
        if (worker.stopping()) {
            return std::nullopt;
        }
        if (watchdog.running) {
            seenPid = watchdog.pid;
            return true;
        }
        if (clock.uptime() >= deadline) {
            return false;
        }
        if (!worker.pause(pollInterval)) {
            return std::nullopt;
        }
    }
}

void RelaunchAgentController::Core::report(const char* message) {
    // The text is copied into the closure, which may run after the check has ended. Locking the
    // weak pointer keeps the function alive during the call, and the second test skips an empty
    // function.
    postToMain([target = onUnavailable, text = std::string(message)] {
        if (const auto fn = target.lock(); fn && *fn) {
            (*fn)(text);
        }
    });
}

void RelaunchAgentController::Core::announceRunning() {
    // Without a positive pid there is no process to follow, so the callback is left out although
    // the check has logged the watchdog as running.
    if (seenPid <= 0) {
        return;
    }
    postToMain([target = onWatchdogRunning, pid = seenPid] {
        if (const auto fn = target.lock(); fn && *fn) {
            (*fn)(pid);
        }
    });
}

} // namespace tavrin
