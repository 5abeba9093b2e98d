#include "core/os/ProcessExit.h"

#include <cerrno>
#include <csignal>
#include <sys/event.h>
#include <unistd.h>

namespace tavrin::os {

int openExitDescriptor(pid_t pid) {
    if (pid <= 0) {
        errno = EINVAL;
        return -1;
    }
    const int queue = ::kqueue();
    if (queue < 0) {
        return -1;
    }
    struct kevent change {};
    EV_SET(&change, pid, EVFILT_PROC, EV_ADD | EV_ONESHOT, NOTE_EXIT, 0, nullptr);
    if (::kevent(queue, &change, 1, nullptr, 0, nullptr) != 0) {
        const int error = errno;
        ::close(queue);
        errno = error;
        return -1;
    }
    // Registered before this check, so an exit in between is either seen here or delivered as an event.
    if (::kill(pid, 0) != 0 && errno == ESRCH) {
        ::close(queue);
        errno = ESRCH;
        return -1;
    }
    return queue;
}

WaitResult waitForExit(pid_t pid, std::chrono::milliseconds timeout) {
    if (pid <= 0) {
        return WaitResult::error;
    }
    const int queue = ::kqueue();
    if (queue < 0) {
        return WaitResult::error;
    }
    struct kevent change {};
    EV_SET(&change, pid, EVFILT_PROC, EV_ADD | EV_ONESHOT, NOTE_EXIT, 0, nullptr);
    if (::kevent(queue, &change, 1, nullptr, 0, nullptr) != 0) {
        const int error = errno;
        ::close(queue);
        return error == ESRCH ? WaitResult::exited : WaitResult::error;
    }
    // Registered before this check, so an exit in between is either seen here or delivered as an event.
    if (::kill(pid, 0) != 0 && errno == ESRCH) {
        ::close(queue);
        return WaitResult::exited;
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
