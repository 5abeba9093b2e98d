#include "core/os/ProcessExit.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tavrin::os {

namespace {

int openPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

} // namespace

int openExitDescriptor(pid_t pid) {
    if (pid <= 0) {
        errno = EINVAL;
        return -1;
    }
    const int fd = openPidFd(pid);
    if (fd >= 0) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    return fd;
}

WaitResult waitForExit(pid_t pid, std::chrono::milliseconds timeout) {
    if (pid <= 0) {
        return WaitResult::error;
    }
    const int fd = openPidFd(pid);
    if (fd < 0) {
        return errno == ESRCH ? WaitResult::exited : WaitResult::error;
    }
    // The descriptor becomes readable once the process has exited (zombie or reaped), child or not.
    using Clock = std::chrono::steady_clock;
    const bool forever = timeout == waitForever;
    const auto deadline = forever ? Clock::time_point::max() : Clock::now() + timeout;
    WaitResult result = WaitResult::error;
    for (;;) {
        int waitMs = -1;
        if (!forever) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            waitMs = left <= 0 ? 0 : static_cast<int>(left > INT_MAX ? INT_MAX : left);
        }
        pollfd p{fd, POLLIN, 0};
        const int n = ::poll(&p, 1, waitMs);
        if (n > 0) {
            result = WaitResult::exited;
            break;
        }
        if (n == 0) {
            if (!forever && Clock::now() >= deadline) {
                result = WaitResult::timedOut;
                break;
            }
            continue; // a wait capped at INT_MAX ms ran out before the deadline
        }
        if (errno != EINTR) {
            break;
        }
    }
    ::close(fd);
    return result;
}

} // namespace tavrin::os
