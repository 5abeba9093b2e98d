#pragma once

#include <chrono>
#include <vector>

namespace tavrin {

// A relaunch time: seconds since 1970 as a double, so the history file round-trips exactly.
using RelaunchTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::duration<double>>;

// Allows at most maxRelaunches relaunches within a sliding window.
class CrashLoopGuard {
public:
    // The watchdog's limit: 3 relaunches in 300 seconds.
    static constexpr int watchdogMaxRelaunches = 3;
    static constexpr double watchdogWindowSeconds = 300.0;

    CrashLoopGuard(int maxRelaunches, double windowSeconds, std::vector<RelaunchTime> history);

    // Clamps future entries to now, drops those at least window old, then records now and returns true when fewer
    // than maxRelaunches remain; otherwise returns false without recording.
    bool permitRelaunch(RelaunchTime now);

    int maxRelaunches() const { return maxRelaunches_; }
    double window() const { return window_; }
    // Relaunch times still counted, oldest first.
    const std::vector<RelaunchTime>& history() const { return history_; }

private:
    int maxRelaunches_;
    double window_;
    std::vector<RelaunchTime> history_;
};

} // namespace tavrin
