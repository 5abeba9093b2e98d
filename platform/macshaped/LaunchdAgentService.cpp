/*
 * Controls one launchd agent over two routes. Registration and status go to the ManagedAgent,
 * while starting the process and looking it up run launchctl on target_ through the shared runner.
 * The plain calls return the tool's outcome; the Later calls return only whether it launched and
 * pass the outcome to a callback. Both lookups end in watchdogIn, which reads the printed
 * description.
 */
#include "platform/macshaped/LaunchdAgentService.h"

#include "core/ServiceTarget.h"
#include "core/Utf8.h"

#include <climits>
#include <cstdint>
#include <utility>

namespace tavrin {

namespace {

// Spelled out so that the result does not depend on the locale and a negative char is harmless,
// which std::isspace does not promise.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Where the digits of the first "pid = N" line start: "(?m)^\s*pid = \d+". White space may span empty lines, so
// scanning from each line start suffices.
std::optional<std::size_t> pidDigits(std::string_view text) {
    static constexpr std::string_view key = "pid = ";
    std::size_t lineStart = 0;
    // lineStart equals the size when the text ends in a newline; substr accepts that position and
    // yields an empty view.
    while (lineStart <= text.size()) {
        std::size_t i = lineStart;
        while (i < text.size() && isSpace(text[i])) {
            ++i;
        }
        // In "\tpid = 42" i stops at 1 and the result is 7, the index of the 4. "ppid = 42" fails,
        // as the key must directly follow the white space.
        if (text.substr(i, key.size()) == key && i + key.size() < text.size() && isDigit(text[i + key.size()])) {
            return i + key.size();
        }
        const std::size_t nl = text.find('\n', lineStart);
        if (nl == std::string_view::npos) {
            break;
        }
        lineStart = nl + 1;
    }
    return std::nullopt;
}

} // namespace

LaunchdAgentService::LaunchdAgentService(std::unique_ptr<ManagedAgent> registration, std::shared_ptr<ToolRunner> runner,
                                         std::string label)
    : registration_(std::move(registration)), runner_(std::move(runner)), target_(serviceTarget(label)) {}

LaunchdAgentService::~LaunchdAgentService() = default;

int LaunchdAgentService::status() {
    return registration_ ? registration_->status() : AgentServiceStatus::notFound;
}

AgentServiceResult LaunchdAgentService::registerAgent() {
    return registration_ ? registration_->registerService() : AgentServiceResult{false, "no service manager"};
}

AgentServiceResult LaunchdAgentService::unregisterAgent() {
    return registration_ ? registration_->unregisterService() : AgentServiceResult{false, "no service manager"};
}

int LaunchdAgentService::kickstart() {
    // No further options, so a watchdog that already runs is left alone.
    const ToolResult result = runner_->run(ToolCommand{launchctlPath, {"kickstart", target_}, true});
    // NSTask's terminationStatus: the exit code, or the signal number after a signal death.
    return result.launched() ? result.exit.status : -1;
}

// An empty result means either that launchctl did not launch or that no pid line was found;
// watchdogLater tells the two apart by its return value.
WatchdogProcess LaunchdAgentService::watchdog() {
    // The exit status of print is not consulted; only its output is.
    const ToolResult result = runner_->run(ToolCommand{launchctlPath, {"print", target_}, true});
    return result.launched() ? watchdogIn(result.exit.standardOutput) : WatchdogProcess{};
}

bool LaunchdAgentService::kickstartLater(std::function<void(int status)> done) {
    const ToolLaunch launched =
        runner_->start(ToolCommand{launchctlPath, {"kickstart", target_}, false},
                       [alive = std::weak_ptr<bool>(alive_), done = std::move(done)](const ToolExit& exit) {
                           if (alive.lock()) {
                               done(exit.succeeded() ? 0 : exit.status);
                           }
                       });
    return launched.launched();
}

bool LaunchdAgentService::watchdogLater(std::function<void(const WatchdogProcess&)> done) {
    const ToolLaunch launched =
        runner_->start(ToolCommand{launchctlPath, {"print", target_}, true},
                       [alive = std::weak_ptr<bool>(alive_), done = std::move(done)](const ToolExit& exit) {
                           if (alive.lock()) {
                               // watchdogIn is static, so parsing here touches no member of the
                               // service.
                               done(watchdogIn(exit.standardOutput));
                           }
                       });
    return launched.launched();
}

std::string LaunchdAgentService::serviceTarget(const std::string& label) {
    return tavrin::serviceTarget(label);
}

WatchdogProcess LaunchdAgentService::watchdogIn(const std::string& output) {
    if (!Utf8::isValid(output) || !showsRunningWatchdog(output)) {
        return {};
    }
    // A pid line whose number is 0 or too large still counts as running, but with pid 0.
    return {true, watchdogPid(output).value_or(0)};
}

bool LaunchdAgentService::showsRunningWatchdog(std::string_view text) {
    return pidDigits(text).has_value();
}

std::optional<int> LaunchdAgentService::watchdogPid(std::string_view text) {
    const std::optional<std::size_t> at = pidDigits(text);
    if (!at) {
        return std::nullopt;
    }
    long long pid = 0;
    // The bound is tested before each digit is added, so pid stays below 21474836480 and cannot
    // overflow. "2147483648" ends one above INT32_MAX and is rejected below.
    for (std::size_t i = *at; i < text.size() && isDigit(text[i]) && pid <= INT32_MAX; ++i) {
        pid = pid * 10 + (text[i] - '0');
    }
    return pid > 0 && pid <= INT32_MAX ? std::optional<int>(static_cast<int>(pid)) : std::nullopt;
}

} // namespace tavrin
