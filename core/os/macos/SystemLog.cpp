#include "core/os/SystemLog.h"

#include <map>
#include <mutex>
#include <string>

#include <os/log.h>

namespace tavrin::os {

namespace {

os_log_type_t typeOf(SystemLogLevel level) {
    switch (level) {
    case SystemLogLevel::info:
        return OS_LOG_TYPE_INFO;
    case SystemLogLevel::error:
        return OS_LOG_TYPE_ERROR;
    case SystemLogLevel::notice:
        break;
    }
    return OS_LOG_TYPE_DEFAULT;
}

// One log object per category, made once and kept for the process, as unified logging expects.
os_log_t logFor(std::string_view category) {
    static std::mutex mutex;
    static std::map<std::string, os_log_t, std::less<>> logs;
    std::lock_guard lock(mutex);
    if (const auto found = logs.find(category); found != logs.end()) {
        return found->second;
    }
    std::string name(category);
    const os_log_t log = os_log_create(systemLogSubsystem, name.c_str());
    logs.emplace(std::move(name), log);
    return log;
}

} // namespace

void systemLog(std::string_view category, std::string_view message, SystemLogLevel level) {
    const os_log_t log = logFor(category);
    // The message is data, never a format string; public, because these lines hold no personal data and the
    // diagnostics a user sends are read with them.
    const std::string text(message);
    os_log_with_type(log, typeOf(level), "%{public}s", text.c_str());
}

} // namespace tavrin::os
