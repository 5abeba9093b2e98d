#pragma once

#include "Tavrin/ports/AgentService.h"
#include "Tavrin/ports/Clock.h"
#include "Tavrin/ports/ProcessExits.h"
#include "Tavrin/ports/Scheduler.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace tavrin {

// Keeps the watchdog running while the application runs. The watchdog only stands down deliberately when there is
// nothing to watch (the pid file is gone or names another process); one that exits while the pid file still names
// this instance has died, and is kickstarted again, at most maxRestarts times with growing pauses. Main thread only;
// everything it waits for arrives as an event (the exit, the service manager's answer, a timer).
class WatchdogKeeper {
public:
    struct Dependencies {
        ProcessExits& processExits;
        // The watchdog's agent; kickstarted and asked for the new watchdog's pid.
        AgentService& agentService;
        Scheduler& scheduler;
        Clock& clock;
        // Whether the pid file still names this running instance: a watchdog exit then was not a stand-down.
        std::function<bool()> watchedByPidFile;
        std::function<void(const std::string&)> log;
        // The user-facing reason when the keeper gives up (the crash-recovery notification).
        std::function<void(const std::string&)> onGaveUp;
    };

    static constexpr int maxRestarts = 3;
    // The pause before restart n (0-based) is firstPause << n: 1, 2, 4 seconds.
    static constexpr std::chrono::microseconds firstPause{1'000'000};
    // A watchdog that ran this long before it died starts a fresh count.
    static constexpr std::chrono::microseconds stableRun{300'000'000};
    static constexpr std::chrono::microseconds watchdogWait{3'000'000};
    static constexpr std::chrono::microseconds pollInterval{300'000};

    explicit WatchdogKeeper(Dependencies deps);
    ~WatchdogKeeper();
    WatchdogKeeper(const WatchdogKeeper&) = delete;
    WatchdogKeeper& operator=(const WatchdogKeeper&) = delete;

    // Follows the running watchdog with this pid (replacing any earlier one).
    void follow(int pid);

    int restarts() const { return restarts_; }

private:
    void exited(int pid);
    void scheduleRestart();
    void kickstart();
    void poll(std::chrono::microseconds deadline);
    void cameBack(int pid);
    void didNotComeBack();
    // A callback that runs fn only while this keeper exists.
    std::function<void()> guarded(std::function<void(WatchdogKeeper&)> fn);

    Dependencies deps_;
    std::unique_ptr<ProcessExits::Watch> watch_;
    Timer timer_;
    std::chrono::microseconds followedSince_{0};
    int restarts_ = 0;
    bool gaveUp_ = false;
    // Shared with every pending callback, which holds it weakly and does nothing once the keeper is gone.
    std::shared_ptr<WatchdogKeeper*> self_;
};

} // namespace tavrin
