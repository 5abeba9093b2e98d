#pragma once

#include <chrono>
#include <sys/types.h>

namespace tavrin::os {

enum class WaitResult {
    exited,   // the process has exited (or did not exist)
    timedOut, // still running when the timeout passed
    error,    // the kernel could not watch it (bad pid, no process-exit events)
};

// No time limit for waitForExit.
inline constexpr std::chrono::milliseconds waitForever = std::chrono::milliseconds::max();

// Blocks until the process exits, without polling; works for any process, not only our children, and does not
// reap it.
WaitResult waitForExit(pid_t pid, std::chrono::milliseconds timeout);

} // namespace tavrin::os
