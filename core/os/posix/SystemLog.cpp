#include "core/os/SystemLog.h"

#include <climits>
#include <mutex>
#include <syslog.h>

namespace tavrin::os {

void systemLog(std::string_view category, std::string_view message) {
    static std::once_flag opened;
    std::call_once(opened, [] { ::openlog(systemLogSubsystem, LOG_PID, LOG_USER); });
    // The message is data, never a format string.
    const int length = message.size() > INT_MAX ? INT_MAX : static_cast<int>(message.size());
    const int categoryLength = category.size() > INT_MAX ? INT_MAX : static_cast<int>(category.size());
    ::syslog(LOG_NOTICE, "[%.*s] %.*s", categoryLength, category.data(), length, message.data());
}

} // namespace tavrin::os
