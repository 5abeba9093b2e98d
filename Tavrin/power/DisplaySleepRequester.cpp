/*
 * Turns each request into at most two attempts at starting the display-sleep mechanism. An attempt
 * that cannot launch is retried inside requestDisplaySleep itself; one that launches but ends
 * badly comes back through handleEnd, which starts the next attempt. The attempt number travels
 * through the arguments and the completion, so overlapping requests cannot use up each other's
 * retry; they share only the state and its last started request.
 */
#include "Tavrin/power/DisplaySleepRequester.h"

#include <utility>

namespace tavrin {

struct DisplaySleepRequester::State {
    DisplaySleep& displaySleep;
    const Clock& clock;
    Hooks hooks;
    std::optional<DisplaySleepRequest> lastRequest;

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

DisplaySleepRequester::DisplaySleepRequester(DisplaySleep& displaySleep, const Clock& clock, Hooks hooks)
    : state_(std::make_shared<State>(State{displaySleep, clock, std::move(hooks), std::nullopt})) {}

// Completions still pending hold the state weakly and do nothing once it is gone.
DisplaySleepRequester::~DisplaySleepRequester() = default;

void DisplaySleepRequester::requestDisplaySleep() {
    requestDisplaySleep(state_, 1);
}

const std::optional<DisplaySleepRequest>& DisplaySleepRequester::lastDisplaySleepRequest() const {
    return state_->lastRequest;
}

std::optional<int> DisplaySleepRequester::requestDisplaySleep(const std::shared_ptr<State>& state, int attempt) {
    std::weak_ptr<State> weak = state;
    const DisplaySleepStart start = state->displaySleep.turnOff([weak, attempt](const DisplaySleepEnd& end) {
        // The lock holds the state for the whole of handleEnd, so it survives even if a hook
        // destroys the requester.
        if (auto locked = weak.lock()) {
            handleEnd(locked, end, attempt);
        }
    });
    if (start.started()) {
        // Written only after a launch: a failed one leaves the previous request standing, and a
        // retry replaces both pid and time.
        state->lastRequest = DisplaySleepRequest{start.pid, state->clock.now()};
        return start.pid;
    }
    state->log(state->displaySleep.name() + " failed to launch (attempt " + std::to_string(attempt) +
               "): " + start.error);
    // Both kinds of failure draw on the same single retry, so a launch failure on attempt 1 leaves
    // none for a bad exit of attempt 2.
    if (attempt > 1) {
        state->notifyFailure();
        return std::nullopt;
    }
    return requestDisplaySleep(state, attempt + 1);
}

void DisplaySleepRequester::handleEnd(const std::shared_ptr<State>& state, const DisplaySleepEnd& end, int attempt) {
    const std::string name = state->displaySleep.name();
    if (end.succeeded()) {
        state->log(name + " completed");
        return;
    }
    const std::string status = std::to_string(end.status);
    if (attempt > 1) {
        state->log(name + " exited " + status + " twice; display may remain lit");
        state->notifyFailure();
        return;
    }
    state->log(name + " exited " + status + " (attempt " + std::to_string(attempt) + "); retrying");
    requestDisplaySleep(state, attempt + 1);
}

} // namespace tavrin
