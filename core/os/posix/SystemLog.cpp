#include "core/os/SystemLog.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

namespace tavrin::os {

namespace {

int priorityOf(SystemLogLevel level) {
    switch (level) {
    case SystemLogLevel::info:
        return LOG_INFO;
    case SystemLogLevel::error:
        return LOG_ERR;
    case SystemLogLevel::notice:
        break;
    }
    return LOG_NOTICE;
}

#if defined(__linux__)
// Whether a system logger listens on its socket. Without one, the C library's syslog() makes a new socket and a
// failed connect for every message; asked once, the messages are then simply not sent.
bool loggerListens() {
    for (const int type : {SOCK_DGRAM, SOCK_STREAM}) {
        const int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            continue;
        }
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, _PATH_LOG, sizeof address.sun_path - 1);
        int rc;
        do {
            rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        } while (rc != 0 && errno == EINTR);
        ::close(fd);
        if (rc == 0) {
            return true;
        }
    }
    return false;
}
#else
// The platform's syslog() hands messages to its own logging system, which is always there.
bool loggerListens() {
    return true;
}
#endif

} // namespace

void systemLog(std::string_view category, std::string_view message, SystemLogLevel level) {
    static std::once_flag opened;
    static bool available = false;
    std::call_once(opened, [] {
        available = loggerListens();
        if (available) {
            // Connected now and kept: one connection for the life of the process, not one per message.
            ::openlog(systemLogSubsystem, LOG_PID | LOG_NDELAY, LOG_USER);
        }
    });
    if (!available) {
        return;
    }
    // The message is data, never a format string.
    const int length = message.size() > INT_MAX ? INT_MAX : static_cast<int>(message.size());
    const int categoryLength = category.size() > INT_MAX ? INT_MAX : static_cast<int>(category.size());
    ::syslog(priorityOf(level), "[%.*s] %.*s", categoryLength, category.data(), length, message.data());
}

} // namespace tavrin::os
