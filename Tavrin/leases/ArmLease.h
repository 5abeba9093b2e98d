#pragma once

#include "Tavrin/leases/LeaseTerms.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace tavrin {

// One end an arm may carry: a span of time, a time of day, a process or a caller. A plain record; ArmLeases keeps
// the live ones and their watches.
struct ArmLease {
    enum class Kind { duration, clockTime, process, caller };

    std::uint64_t id = 0;
    Kind kind = Kind::duration;
    // Monotonic time (Clock::uptime) when it was taken.
    std::chrono::microseconds startedAt{0};
    // duration: how long, and the monotonic moment it ends.
    std::chrono::seconds duration{0};
    std::chrono::microseconds deadline{0};
    // clockTime: the time of day asked for and the moment it was read as.
    LeaseTerms::ClockTime clockTime;
    std::chrono::system_clock::time_point wallDeadline;
    // process and caller: the task ("make") and its pid, when known.
    std::string task;
    int pid = 0;
    // caller: who holds it ("tavrinctl (pid 4200)").
    std::string callerName;

    // "make (pid 4242)", "the 1 h 30 min lease", "the lease until 18:30", "tavrinctl (pid 4200)".
    std::string subject() const;
    // The menu's row for it at monotonic time now: "Armed for 1:23 more", "Armed until 18:30", "Armed while make
    // runs".
    std::string holdText(std::chrono::microseconds now) const;
    // The same for a status line: "for 1:23 more", "until 18:30", "while make (pid 4242) runs".
    std::string statusText(std::chrono::microseconds now) const;
};

// How a lease ended on its own (a disarm ends them all without one of these).
struct LeaseEnd {
    enum class Why { timeUp, clockTimeReached, processExited, taskFinished, callerGone };

    ArmLease lease;
    Why why = Why::timeUp;
    // taskFinished: the status the caller reported.
    std::optional<int> status;
    std::chrono::seconds ranFor{0};

    // What happened, for the log line "lease: {what}; disarming": "make (pid 4242) exited with status 0".
    std::string what() const;
    // The notification's title and body when it disarmed: "Tavrin disarmed: make finished".
    std::string notificationTitle() const;
    std::string notificationBody() const;
};

} // namespace tavrin
