#pragma once

#include "Tavrin/ports/Clock.h"
#include "Tavrin/ports/ToolRunner.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tavrin {

// The last launch of the display-sleep tool; sleep attribution uses it to recognise the application's own request.
struct DisplaySleepRequest {
    int pid = 0;
    std::chrono::system_clock::time_point launchedAt;
};

// Asks the system to put the displays to sleep at once by running "/usr/bin/pmset displaysleepnow", with one retry
// and a notification when both attempts fail. Main thread only.
class DisplaySleepRequester {
public:
    struct Hooks {
        std::function<void(const std::string& line)> log;
        // Posts the "could not turn off the screen" notification.
        std::function<void()> notifyFailure;
    };

    static constexpr const char* kToolPath = "/usr/bin/pmset";
    static constexpr const char* kToolArgument = "displaysleepnow";

    // runner and clock must outlive the requester.
    DisplaySleepRequester(ToolRunner& runner, const Clock& clock, Hooks hooks);
    DisplaySleepRequester(const DisplaySleepRequester&) = delete;
    DisplaySleepRequester& operator=(const DisplaySleepRequester&) = delete;
    ~DisplaySleepRequester();

    // Starts attempt 1. Each call is an independent request.
    void requestDisplaySleep();
    // The most recently launched tool, including a retry; none before the first launch.
    const std::optional<DisplaySleepRequest>& lastDisplaySleepRequest() const;

private:
    struct State;
    static std::optional<int> requestDisplaySleep(const std::shared_ptr<State>& state, int attempt);
    static void handleExit(const std::shared_ptr<State>& state, const ToolExit& exit, int attempt);

    std::shared_ptr<State> state_;
};

} // namespace tavrin
