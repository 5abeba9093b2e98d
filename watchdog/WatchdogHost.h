#pragma once

#include "core/CrashLoopGuard.h"
#include "core/PidFileRecord.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tavrin {

// Everything the watchdog reads and changes outside its own memory: the pid file, the process table, the boot time,
// the relaunch history, the log and the relaunch of the bundle.
class WatchdogHost {
public:
    WatchdogHost() = default;
    WatchdogHost(const WatchdogHost&) = delete;
    WatchdogHost& operator=(const WatchdogHost&) = delete;
    virtual ~WatchdogHost() = default;

    virtual std::int32_t ownPid() = 0;
    virtual void log(std::string_view message) = 0;

    // None when the pid file is missing, unreadable or malformed.
    virtual std::optional<PidFileRecord> readPidFile() = 0;
    // Whether anything exists at the pid file's path, readable or not.
    virtual bool pidFileExists() = 0;
    virtual std::optional<std::chrono::system_clock::time_point> pidFileModified() = 0;
    virtual void removePidFile() = 0;
    virtual bool isLiveTavrin(const PidFileRecord& record) = 0;
    virtual std::optional<std::chrono::system_clock::time_point> bootTime() = 0;

    virtual std::vector<RelaunchTime> loadHistory() = 0;
    virtual void saveHistory(const std::vector<RelaunchTime>& history) = 0;

    // Starts the watchdog's own application bundle again; logs its own failures. True when the opener succeeded.
    virtual bool relaunch() = 0;
};

} // namespace tavrin
