#pragma once

#include "watchdog/WatchdogHost.h"

#include <filesystem>

namespace tavrin {

// The real world: the shared core's pid file, log and relaunch history, the kernel, and the watchdog's own bundle.
class SystemWatchdogHost final : public WatchdogHost {
public:
    // selfExecutable is the watchdog's own executable; its main bundle is what gets relaunched.
    explicit SystemWatchdogHost(std::filesystem::path selfExecutable);

    std::int32_t ownPid() override;
    void log(std::string_view message) override;
    std::optional<PidFileRecord> readPidFile() override;
    bool pidFileExists() override;
    std::optional<std::chrono::system_clock::time_point> pidFileModified() override;
    void removePidFile() override;
    bool isLiveTavrin(const PidFileRecord& record) override;
    std::optional<std::chrono::system_clock::time_point> bootTime() override;
    std::vector<RelaunchTime> loadHistory() override;
    void saveHistory(const std::vector<RelaunchTime>& history) override;
    bool relaunch() override;

private:
    std::filesystem::path selfExecutable_;
};

} // namespace tavrin
