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

// A descriptor that becomes readable once the process has exited (a pidfd on Linux, a kqueue with the process's
// exit event on macOS), for an event loop to watch; the caller closes it. -1 with errno ESRCH when the process no
// longer exists, -1 with another errno when it cannot be watched.
int openExitDescriptor(pid_t pid);

} // namespace tavrin::os
