#include "tools/tavrinctl/UnixSocketTransport.h"

#include "platform/macos/control/ControlClient.h"

#include <array>
#include <thread>
#include <utility>

namespace tavrinctl {

namespace {

using tavrin::AutomationAction;
namespace control = tavrin::control;

constexpr std::array<std::pair<const char*, AutomationAction>, 4> kMethods{{
    {"Arm", AutomationAction::arm},
    {"Disarm", AutomationAction::disarm},
    {"Toggle", AutomationAction::toggle},
    {"Status", AutomationAction::status},
}};

// While Tavrin starts, how often its socket is tried again.
constexpr auto kRetryInterval = std::chrono::milliseconds(100);

std::optional<control::Request> requestOf(const Request& request) {
    for (const auto& [method, action] : kMethods) {
        if (request.method == method && request.arguments.isEmpty()) {
            return control::Request{.kind = control::Request::Kind::action, .action = action, .url = {}};
        }
    }
    if (request.method == "OpenURL" && request.arguments.size() == 1) {
        return control::Request{.kind = control::Request::Kind::openUrl,
                                .action = AutomationAction::status,
                                .url = request.arguments.at(0).toString().toStdString()};
    }
    return std::nullopt;
}

} // namespace

UnixSocketTransport::UnixSocketTransport(std::filesystem::path folder, Launcher launcher,
                                         std::chrono::milliseconds timeout)
    : folder_(std::move(folder)), launcher_(std::move(launcher)), timeout_(timeout) {}

Reply UnixSocketTransport::call(const Request& request) {
    const auto sent = requestOf(request);
    if (!sent) {
        return Reply{Reply::Outcome::failed, "Tavrin has no request " + request.method, {}};
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout_;
    bool launched = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        const control::ClientResult result =
            control::sendRequest(folder_, *sent, std::max(left, std::chrono::milliseconds(1)));
        const bool late = Clock::now() + kRetryInterval >= deadline;
        switch (result.outcome) {
        case control::ClientResult::Outcome::answered:
            if (result.answer.ok) {
                return Reply{Reply::Outcome::answered, result.answer.text, result.answer.value};
            }
            if (result.answer.text == tavrin::kAutomationNotReadyText && !late) {
                break;
            }
            return Reply{Reply::Outcome::refused, result.answer.text, {}};
        case control::ClientResult::Outcome::notRunning:
            if (!request.startApplication) {
                return Reply{Reply::Outcome::notRunning, "Tavrin is not running", {}};
            }
            if (!launched) {
                launched = true;
                if (!launcher_ || !launcher_()) {
                    return Reply{Reply::Outcome::notRunning, "Tavrin is not running and could not be started", {}};
                }
            }
            if (late) {
                return Reply{Reply::Outcome::notRunning, "Tavrin was started but did not answer in time", {}};
            }
            break;
        case control::ClientResult::Outcome::failed:
            return Reply{Reply::Outcome::failed, result.error, {}};
        }
        // Waiting for an application to come up: there is no event to wait on from outside it.
        std::this_thread::sleep_for(kRetryInterval);
    }
}

} // namespace tavrinctl
