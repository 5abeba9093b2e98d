#include "Tavrin/power/DisplaySleepRequester.h"

#include <set>
#include <utility>

namespace tavrin {

struct DisplaySleepRequester::State {
    ToolRunner& runner;
    const Clock& clock;
    Hooks hooks;
    std::optional<DisplaySleepRequest> lastRequest;
    // Tools launched and not yet reaped, by process id.
    std::set<int> running;

    void log(const std::string& line) const {
        if (hooks.log) {
            hooks.log(line);
        }
    }
    void notifyFailure() const {
        if (hooks.notifyFailure) {
            hooks.notifyFailure();
        }
    }
};

DisplaySleepRequester::DisplaySleepRequester(ToolRunner& runner, const Clock& clock, Hooks hooks)
    : state_(std::make_shared<State>(State{runner, clock, std::move(hooks), std::nullopt, {}})) {}

// Completions still pending hold the state weakly and do nothing once it is gone.
DisplaySleepRequester::~DisplaySleepRequester() = default;

void DisplaySleepRequester::requestDisplaySleep() {
    requestDisplaySleep(state_, 1);
}

const std::optional<DisplaySleepRequest>& DisplaySleepRequester::lastDisplaySleepRequest() const {
    return state_->lastRequest;
}

std::optional<int> DisplaySleepRequester::requestDisplaySleep(const std::shared_ptr<State>& state, int attempt) {
    const ToolCommand command{kToolPath, {kToolArgument}, false};
    std::weak_ptr<State> weak = state;
    const ToolLaunch launch = state->runner.start(command, [weak, attempt](const ToolExit& exit) {
        if (auto locked = weak.lock()) {
            handleExit(locked, exit, attempt);
        }
    });
    if (launch.launched()) {
        state->running.insert(launch.pid);
        state->lastRequest = DisplaySleepRequest{launch.pid, state->clock.now()};
        return launch.pid;
    }
    state->log("pmset displaysleepnow failed to launch (attempt " + std::to_string(attempt) + "): " + launch.error);
    if (attempt > 1) {
        state->notifyFailure();
        return std::nullopt;
    }
    return requestDisplaySleep(state, attempt + 1);
}

void DisplaySleepRequester::handleExit(const std::shared_ptr<State>& state, const ToolExit& exit, int attempt) {
    state->running.erase(exit.pid);
    if (exit.succeeded()) {
        state->log("pmset displaysleepnow completed");
        return;
    }
    const std::string status = std::to_string(exit.status);
    if (attempt > 1) {
        state->log("pmset displaysleepnow exited " + status + " twice; display may remain lit");
        state->notifyFailure();
        return;
    }
    state->log("pmset displaysleepnow exited " + status + " (attempt " + std::to_string(attempt) + "); retrying");
    requestDisplaySleep(state, attempt + 1);
}

} // namespace tavrin
