#include "Tavrin/agent/RelaunchAgentController.h"

#include "core/ServiceTarget.h"
#include "core/Utf8.h"

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <utility>

namespace tavrin {

namespace {

// Strict UTF-8 (no overlongs, surrogates or code points past U+10FFFF).
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

struct RelaunchAgentController::Core {
    struct LaunchctlRun {
        int status = -1;
        std::string output;
    };

    ServiceManager& serviceManager;
    CodeSignature& codeSignature;
    ToolRunner& toolRunner;
    Clock& clock;
    std::function<void(const std::string&)> log;
    std::function<void(std::function<void()>)> postToMain;
    const std::weak_ptr<std::function<void(const std::string&)>> onUnavailable;
    const std::weak_ptr<std::function<void(int)>> onWatchdogRunning;
    // The pid the last wait saw running; only the check's worker touches it.
    int seenPid = 0;

    void check(const std::string& label, WorkerContext& worker);
    // Nothing once the worker is stopping.
    std::optional<LaunchctlRun> launchctl(const std::string& verb, const std::string& target, WorkerContext& worker);
    // Nothing when interrupted; otherwise whether a watchdog was seen within the wait.
    std::optional<bool> waitForWatchdog(const std::string& target, WorkerContext& worker);
    std::optional<bool> registerAgent(AgentService& service, const std::string& label, WorkerContext& worker);
    void report(const char* message);
    void announceRunning();
};

RelaunchAgentController::RelaunchAgentController(Dependencies deps,
                                                 std::function<void(const std::string&)> onUnavailable)
    : onUnavailable_(std::make_shared<std::function<void(const std::string&)>>(std::move(onUnavailable))),
      onWatchdogRunning_(std::make_shared<std::function<void(int)>>()), core_(std::make_shared<Core>(Core{
                                                                            deps.serviceManager,
                                                                            deps.codeSignature,
                                                                            deps.toolRunner,
                                                                            deps.clock,
                                                                            std::move(deps.log),
                                                                            std::move(deps.postToMain),
                                                                            onUnavailable_,
                                                                            onWatchdogRunning_,
                                                                        })),
      bundleIdentifier_(std::move(deps.bundleIdentifier)),
      worker_(deps.worker ? std::move(deps.worker) : std::make_unique<ThreadWorker>()) {}

RelaunchAgentController::~RelaunchAgentController() {
    worker_.reset();
    onUnavailable_.reset();
    onWatchdogRunning_.reset();
}

void RelaunchAgentController::setOnWatchdogRunning(std::function<void(int)> fn) {
    *onWatchdogRunning_ = std::move(fn);
}

std::string RelaunchAgentController::serviceTarget(const std::string& label) {
    return tavrin::serviceTarget(label);
}

bool RelaunchAgentController::showsRunningWatchdog(std::string_view text) {
    // "(?m)^\s*pid = \d+": white space may span empty lines, so scanning from each line start suffices.
    static constexpr std::string_view key = "pid = ";
    std::size_t lineStart = 0;
    while (lineStart <= text.size()) {
        std::size_t i = lineStart;
        while (i < text.size() && isSpace(text[i])) {
            ++i;
        }
        if (text.substr(i, key.size()) == key && i + key.size() < text.size() && isDigit(text[i + key.size()])) {
            return true;
        }
        const std::size_t nl = text.find('\n', lineStart);
        if (nl == std::string_view::npos) {
            break;
        }
        lineStart = nl + 1;
    }
    return false;
}

std::optional<int> RelaunchAgentController::watchdogPid(std::string_view text) {
    static constexpr std::string_view key = "pid = ";
    std::size_t lineStart = 0;
    while (lineStart <= text.size()) {
        std::size_t i = lineStart;
        while (i < text.size() && isSpace(text[i])) {
            ++i;
        }
        if (text.substr(i, key.size()) == key) {
            i += key.size();
            long long pid = 0;
            std::size_t digits = 0;
            while (i < text.size() && isDigit(text[i]) && pid <= INT32_MAX) {
                pid = pid * 10 + (text[i] - '0');
                ++i;
                ++digits;
            }
            if (digits > 0) {
                return pid > 0 && pid <= INT32_MAX ? std::optional<int>(static_cast<int>(pid)) : std::nullopt;
            }
        }
        const std::size_t nl = text.find('\n', lineStart);
        if (nl == std::string_view::npos) {
            break;
        }
        lineStart = nl + 1;
    }
    return std::nullopt;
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
    std::unique_ptr<AgentService> service = serviceManager.agentService(definitionFileName(label));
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
    const bool adhoc = flags.has_value() && (*flags & CodeSigningFlags::adhoc) != 0;
    const int status = service->status();
    if (worker.stopping()) {
        return;
    }

    if (adhoc) {
        if (status == AgentServiceStatus::enabled) {
            service->unregisterService();
        }
        log("relaunch agent: ad-hoc signed build (BTM cannot validate the helper); running without relaunch "
            "protection");
        return;
    }

    switch (status) {
    case AgentServiceStatus::notRegistered:
    case AgentServiceStatus::notFound: {
        const std::optional<bool> ok = registerAgent(*service, label, worker);
        if (!ok.has_value() || *ok) {
            return;
        }
        log("relaunch agent: running without relaunch protection");
        report(registrationFailedReport);
        return;
    }
    case AgentServiceStatus::enabled: {
        const std::string target = serviceTarget(label);
        const std::optional<LaunchctlRun> kick = launchctl("kickstart", target, worker);
        if (!kick.has_value()) {
            return;
        }
        if (kick->status != 0) {
            log("relaunch agent: kickstart exited " + std::to_string(kick->status));
        }
        const std::optional<bool> running = waitForWatchdog(target, worker);
        if (!running.has_value()) {
            return;
        }
        if (*running) {
            log("relaunch agent: watchdog running");
            announceRunning();
            return;
        }
        log("relaunch agent: watchdog did not spawn after kickstart; re-registering against the current bundle");
        for (const std::chrono::microseconds pauseBefore : {firstReRegisterPause, secondReRegisterPause}) {
            service->unregisterService();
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

std::optional<bool> RelaunchAgentController::Core::registerAgent(AgentService& service, const std::string& label,
                                                                 WorkerContext& worker) {
    const AgentServiceResult result = service.registerService();
    if (worker.stopping()) {
        return std::nullopt;
    }
    if (!result.ok) {
        log("relaunch agent: registration failed: " + result.error);
        return false;
    }
    const std::optional<bool> running = waitForWatchdog(serviceTarget(label), worker);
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

std::optional<RelaunchAgentController::Core::LaunchctlRun>
RelaunchAgentController::Core::launchctl(const std::string& verb, const std::string& target, WorkerContext& worker) {
    const ToolResult result = toolRunner.run(ToolCommand{launchctlPath, {verb, target}, true});
    if (worker.stopping()) {
        return std::nullopt;
    }
    LaunchctlRun run;
    if (!result.launched()) {
        return run;
    }
    // NSTask's terminationStatus: the exit code, or the signal number after a signal death.
    run.status = result.exit.status;
    if (Utf8::isValid(result.exit.standardOutput)) {
        run.output = result.exit.standardOutput;
    }
    return run;
}

std::optional<bool> RelaunchAgentController::Core::waitForWatchdog(const std::string& target, WorkerContext& worker) {
    const std::chrono::microseconds deadline = clock.uptime() + watchdogWait;
    for (;;) {
        const std::optional<LaunchctlRun> print = launchctl("print", target, worker);
        if (!print.has_value()) {
            return std::nullopt;
        }
        if (showsRunningWatchdog(print->output)) {
            seenPid = watchdogPid(print->output).value_or(0);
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
    postToMain([target = onUnavailable, text = std::string(message)] {
        if (const auto fn = target.lock(); fn && *fn) {
            (*fn)(text);
        }
    });
}

void RelaunchAgentController::Core::announceRunning() {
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
