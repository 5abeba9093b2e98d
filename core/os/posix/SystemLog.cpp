#include "core/os/SystemLog.h"

#include <climits>
#include <mutex>
#include <syslog.h>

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

} // namespace

void systemLog(std::string_view category, std::string_view message, SystemLogLevel level) {
    static std::once_flag opened;
    std::call_once(opened, [] { ::openlog(systemLogSubsystem, LOG_PID, LOG_USER); });
    // The message is data, never a format string.
    const int length = message.size() > INT_MAX ? INT_MAX : static_cast<int>(message.size());
    const int categoryLength = category.size() > INT_MAX ? INT_MAX : static_cast<int>(category.size());
    ::syslog(priorityOf(level), "[%.*s] %.*s", categoryLength, category.data(), length, message.data());
}

} // namespace tavrin::os
