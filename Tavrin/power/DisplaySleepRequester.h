#pragma once

#include "Tavrin/ports/Clock.h"
#include "Tavrin/ports/DisplaySleep.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tavrin {

// The last display-sleep request started; sleep attribution uses it to recognise the application's own request.
struct DisplaySleepRequest {
    int pid = 0;
    std::chrono::system_clock::time_point launchedAt;
};

// Asks the system to turn the built-in display off at once, with one retry and a notification when both attempts
// fail. Log lines name the mechanism as the port does ("pmset displaysleepnow ..."). Main thread only.
class DisplaySleepRequester {
public:
    struct Hooks {
        std::function<void(const std::string& line)> log;
        // Posts the "could not turn off the screen" notification.
        std::function<void()> notifyFailure;
    };

    // displaySleep and clock must outlive the requester.
    DisplaySleepRequester(DisplaySleep& displaySleep, const Clock& clock, Hooks hooks);
    DisplaySleepRequester(const DisplaySleepRequester&) = delete;
    DisplaySleepRequester& operator=(const DisplaySleepRequester&) = delete;
    ~DisplaySleepRequester();

    // Starts attempt 1. Each call is an independent request.
    void requestDisplaySleep();
    // The most recently started request, including a retry; none before the first one.
    const std::optional<DisplaySleepRequest>& lastDisplaySleepRequest() const;

private:
    struct State;
    static std::optional<int> requestDisplaySleep(const std::shared_ptr<State>& state, int attempt);
    static void handleEnd(const std::shared_ptr<State>& state, const DisplaySleepEnd& end, int attempt);

    std::shared_ptr<State> state_;
};

} // namespace tavrin
