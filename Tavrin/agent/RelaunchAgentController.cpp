#include "Tavrin/agent/RelaunchAgentController.h"

#include <unistd.h>

#include <cstdint>
#include <utility>

namespace tavrin {

namespace {

// Strict UTF-8 (no overlongs, surrogates or code points past U+10FFFF).
bool isValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t extra = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= s.size()) {
            return false;
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

RelaunchAgentController::RelaunchAgentController(Dependencies deps,
                                                 std::function<void(const std::string&)> onUnavailable)
    : serviceManager_(deps.serviceManager), codeSignature_(deps.codeSignature), toolRunner_(deps.toolRunner),
      clock_(deps.clock), bundleIdentifier_(std::move(deps.bundleIdentifier)), log_(std::move(deps.log)),
      postToMain_(std::move(deps.postToMain)),
      onUnavailable_(std::make_shared<std::function<void(const std::string&)>>(std::move(onUnavailable))),
      worker_(deps.worker ? std::move(deps.worker) : std::make_unique<ThreadWorker>()) {}

RelaunchAgentController::~RelaunchAgentController() {
    worker_.reset();
    onUnavailable_.reset();
}

std::string RelaunchAgentController::serviceTarget(const std::string& label) {
    return "gui/" + std::to_string(::getuid()) + "/" + label;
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

void RelaunchAgentController::start() {
    if (bundleIdentifier_.empty()) {
        log_("relaunch agent: no bundle identifier (unbundled run); skipping");
        return;
    }
    worker_->start([this, label = agentLabel(bundleIdentifier_)] { check(label); });
}

void RelaunchAgentController::check(const std::string& label) {
    std::unique_ptr<AgentService> service = serviceManager_.agentService(definitionFileName(label));
    if (!service) {
        // A back end without a service manager answers like one that does not know the agent.
        log_("relaunch agent: registration failed: no service manager");
        log_("relaunch agent: running without relaunch protection");
        report(registrationFailedReport);
        return;
    }
    const std::optional<std::uint32_t> flags = codeSignature_.signingFlags();
    const bool adhoc = flags.has_value() && (*flags & CodeSigningFlags::adhoc) != 0;
    const int status = service->status();

    if (adhoc) {
        if (status == AgentServiceStatus::enabled) {
            service->unregisterService();
        }
        log_("relaunch agent: ad-hoc signed build (BTM cannot validate the helper); running without relaunch "
             "protection");
        return;
    }

    switch (status) {
    case AgentServiceStatus::notRegistered:
    case AgentServiceStatus::notFound: {
        const std::optional<bool> ok = registerAgent(*service, label);
        if (!ok.has_value() || *ok) {
            return;
        }
        log_("relaunch agent: running without relaunch protection");
        report(registrationFailedReport);
        return;
    }
    case AgentServiceStatus::enabled: {
        const std::string target = serviceTarget(label);
        kickstart(target);
        const std::optional<bool> running = waitForWatchdog(target);
        if (!running.has_value()) {
            return;
        }
        if (*running) {
            log_("relaunch agent: watchdog running");
            return;
        }
        log_("relaunch agent: watchdog did not spawn after kickstart; re-registering against the current bundle");
        for (const std::chrono::microseconds pauseBefore : {firstReRegisterPause, secondReRegisterPause}) {
            service->unregisterService();
            if (!worker_->pause(pauseBefore)) {
                return;
            }
            const std::optional<bool> ok = registerAgent(*service, label);
            if (!ok.has_value() || *ok) {
                return;
            }
        }
        log_("relaunch agent: re-registration did not yield a running watchdog; running without relaunch protection");
        report(couldNotStartReport);
        return;
    }
    case AgentServiceStatus::requiresApproval:
        log_("relaunch agent: awaiting approval in System Settings > Login Items; running without relaunch protection");
        report(approvalReport);
        return;
    default:
        log_("relaunch agent: unexpected status " + std::to_string(status) + "; running without relaunch protection");
        report(unknownStatusReport);
        return;
    }
}

std::optional<bool> RelaunchAgentController::registerAgent(AgentService& service, const std::string& label) {
    const AgentServiceResult result = service.registerService();
    if (!result.ok) {
        log_("relaunch agent: registration failed: " + result.error);
        return false;
    }
    const std::optional<bool> running = waitForWatchdog(serviceTarget(label));
    if (!running.has_value()) {
        return std::nullopt;
    }
    if (*running) {
        log_("relaunch agent: registered, watchdog running (" + label + ")");
        return true;
    }
    log_("relaunch agent: registered (" + label + ") but watchdog did not spawn");
    return false;
}

RelaunchAgentController::LaunchctlRun RelaunchAgentController::launchctl(const std::string& verb,
                                                                         const std::string& target) {
    const ToolResult result = toolRunner_.run(ToolCommand{launchctlPath, {verb, target}, true});
    if (!result.launched()) {
        return {};
    }
    LaunchctlRun run;
    // NSTask's terminationStatus: the exit code, or the signal number after a signal death.
    run.status = result.exit.status;
    if (isValidUtf8(result.exit.standardOutput)) {
        run.output = result.exit.standardOutput;
    }
    return run;
}

void RelaunchAgentController::kickstart(const std::string& target) {
    const LaunchctlRun run = launchctl("kickstart", target);
    if (run.status != 0) {
        log_("relaunch agent: kickstart exited " + std::to_string(run.status));
    }
}

std::optional<bool> RelaunchAgentController::waitForWatchdog(const std::string& target) {
    const std::chrono::microseconds deadline = clock_.uptime() + watchdogWait;
    for (;;) {
        if (showsRunningWatchdog(launchctl("print", target).output)) {
            return true;
        }
        if (clock_.uptime() >= deadline) {
            return false;
        }
        if (!worker_->pause(pollInterval)) {
            return std::nullopt;
        }
    }
}

void RelaunchAgentController::report(const char* message) {
    std::weak_ptr<std::function<void(const std::string&)>> target = onUnavailable_;
    postToMain_([target, text = std::string(message)] {
        if (const auto fn = target.lock(); fn && *fn) {
            (*fn)(text);
        }
    });
}

} // namespace tavrin
