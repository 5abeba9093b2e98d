/*
 * Connects the watchdog's decisions to the real system: nearly every call goes straight to the
 * shared core's pid file, history store, log or OS helpers. The object's only state of its own is
 * the executable path, which is used when a relaunch is requested.
 */
#include "watchdog/SystemWatchdogHost.h"

#include "core/DiagnosticLog.h"
#include "core/PidFile.h"
#include "core/RelaunchHistoryStore.h"
#include "core/os/BootTime.h"
#include "core/os/FileTimes.h"
#include "watchdog/BundleRelauncher.h"

#include <sys/stat.h>
#include <unistd.h>

namespace tavrin {

SystemWatchdogHost::SystemWatchdogHost(std::filesystem::path selfExecutable)
    : selfExecutable_(std::move(selfExecutable)) {}

std::int32_t SystemWatchdogHost::ownPid() {
    return static_cast<std::int32_t>(::getpid());
}

void SystemWatchdogHost::log(std::string_view message) {
    DiagnosticLog::log(message);
}

std::optional<PidFileRecord> SystemWatchdogHost::readPidFile() {
    return PidFile::read();
}

bool SystemWatchdogHost::pidFileExists() {
    struct stat st {};
    // lstat does not follow a symbolic link, so even a dangling one at this path counts as
    // existing; nothing is opened, so an unreadable file counts too.
    return ::lstat(PidFile::url().c_str(), &st) == 0;
}

std::optional<std::chrono::system_clock::time_point> SystemWatchdogHost::pidFileModified() {
    return os::modificationTime(PidFile::url());
}

void SystemWatchdogHost::removePidFile() {
    PidFile::remove();
}

bool SystemWatchdogHost::isLiveTavrin(const PidFileRecord& record) {
    return PidFile::isLiveTavrin(record);
}

std::optional<std::chrono::system_clock::time_point> SystemWatchdogHost::bootTime() {
    return os::bootTime();
}

std::vector<RelaunchTime> SystemWatchdogHost::loadHistory() {
    return RelaunchHistoryStore::loadCurrent(RelaunchHistoryStore::defaultURL(), std::chrono::system_clock::now());
}

void SystemWatchdogHost::saveHistory(const std::vector<RelaunchTime>& history) {
    RelaunchHistoryStore::save(history, RelaunchHistoryStore::defaultURL());
}

bool SystemWatchdogHost::relaunch() {
    // The callback borrows this object and is called only while relaunch runs, so failures land in
    // the same log.
    return BundleRelauncher::relaunch(selfExecutable_, [this](std::string_view message) { log(message); });
}

} // namespace tavrin
