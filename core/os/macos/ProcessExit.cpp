#include "core/os/ProcessExit.h"

#include "core/os/ExitWatchStart.h"

#include <cerrno>
#include <csignal>
#include <sys/event.h>
#include <unistd.h>

namespace tavrin::os {

namespace {

// Registers queue for pid's exit and then probes the process, as exitWatchStart reads the two answers; error is
// the registration's errno when it failed.
ExitWatchStart startWatch(int queue, pid_t pid, int& error) {
    struct kevent change {};
    EV_SET(&change, pid, EVFILT_PROC, EV_ADD | EV_ONESHOT, NOTE_EXIT, 0, nullptr);
    const int registerError = ::kevent(queue, &change, 1, nullptr, 0, nullptr) == 0 ? 0 : errno;
    error = registerError;
    const int probeError = registerError == 0 && ::kill(pid, 0) != 0 ? errno : 0;
    return exitWatchStart(registerError, probeError);
}

} // namespace

int openExitDescriptor(pid_t pid) {
    if (pid <= 0) {
        errno = EINVAL;
        return -1;
    }
    const int queue = ::kqueue();
    if (queue < 0) {
        return -1;
    }
    int error = 0;
    switch (startWatch(queue, pid, error)) {
    case ExitWatchStart::watching:
        return queue;
    case ExitWatchStart::exited:
        error = ESRCH;
        break;
    case ExitWatchStart::failed:
        break;
    }
    ::close(queue);
    errno = error;
    return -1;
}

WaitResult waitForExit(pid_t pid, std::chrono::milliseconds timeout) {
    if (pid <= 0) {
        return WaitResult::error;
    }
    const int queue = ::kqueue();
    if (queue < 0) {
        return WaitResult::error;
    }
    int error = 0;
    const ExitWatchStart start = startWatch(queue, pid, error);
    if (start != ExitWatchStart::watching) {
        ::close(queue);
        return start == ExitWatchStart::exited ? WaitResult::exited : WaitResult::error;
    }
    using Clock = std::chrono::steady_clock;
    const bool forever = timeout == waitForever;
    const auto deadline = forever ? Clock::time_point::max() : Clock::now() + timeout;
    WaitResult result = WaitResult::error;
    for (;;) {
        timespec limit{};
        if (!forever) {
            const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
            const auto ns = left.count() < 0 ? 0 : left.count();
            limit.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
            limit.tv_nsec = static_cast<long>(ns % 1'000'000'000);
        }
        struct kevent event {};
        const int n = ::kevent(queue, nullptr, 0, &event, 1, forever ? nullptr : &limit);
        if (n > 0) {
            result = WaitResult::exited;
            break;
        }
        if (n == 0) {
            result = WaitResult::timedOut;
            break;
        }
        if (errno != EINTR) {
            break;
        }
    }
    ::close(queue);
    return result;
}

} // namespace tavrin::os
