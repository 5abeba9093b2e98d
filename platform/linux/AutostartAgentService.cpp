#include "platform/linux/AutostartAgentService.h"

#include "core/FileIO.h"
#include "core/os/DetachedSpawn.h"
#include "core/os/ProcessInfo.h"
#include "platform/linux/DesktopEntry.h"
#include "platform/linux/DesktopFiles.h"

#include <QTimer>

#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>
#include <utility>

namespace tavrin {

namespace {

constexpr std::size_t kMaxEntryBytes = 64 * 1024;

} // namespace

AutostartAgentService::AutostartAgentService(const std::string& label, std::filesystem::path watchdogProgram,
                                             std::filesystem::path autostartDirectory)
    : watchdog_(std::move(watchdogProgram)), entry_(std::move(autostartDirectory) / (label + ".desktop")) {}

AutostartAgentService::~AutostartAgentService() = default;

int AutostartAgentService::status() {
    if (!DesktopEntry::isRunnable(watchdog_)) {
        return AgentServiceStatus::notFound;
    }
    const std::optional<std::string> entry = FileIO::readRegularFile(entry_, kMaxEntryBytes);
    const std::optional<std::string> exec = DesktopEntry::execValue(watchdog_);
    const bool ours = entry && exec && DesktopEntry::value(*entry, "Exec") == *exec;
    return ours && DesktopEntry::startsAtLogin(*entry) ? AgentServiceStatus::enabled
                                                       : AgentServiceStatus::notRegistered;
}

AgentServiceResult AutostartAgentService::registerAgent() {
    const std::optional<std::string> text = DesktopFiles::agentEntry(watchdog_);
    if (!text) {
        return {false, "the watchdog's path cannot go into an autostart entry (" + watchdog_.string() + ")"};
    }
    if (!DesktopEntry::isRunnable(watchdog_)) {
        return {false, "the watchdog program is missing (" + watchdog_.string() + ")"};
    }
    std::error_code ec;
    std::filesystem::create_directories(entry_.parent_path(), ec);
    const FileIO::WriteResult written = FileIO::writeAtomically(entry_, *text);
    if (!written.ok) {
        return {false, "cannot write " + entry_.string() + ": " + written.error};
    }
    // Registered agents run at once, as they would at the next login.
    if (kickstart() != 0) {
        return {false, "the watchdog could not be started (" + watchdog_.string() + ")"};
    }
    return {true, {}};
}

AgentServiceResult AutostartAgentService::unregisterAgent() {
    std::error_code ec;
    std::filesystem::remove(entry_, ec);
    if (const WatchdogProcess running = watchdog(); running.running) {
        ::kill(running.pid, SIGTERM);
    }
    if (ec) {
        return {false, "cannot remove " + entry_.string() + ": " + ec.message()};
    }
    return {true, {}};
}

int AutostartAgentService::kickstart() {
    if (watchdog().running) {
        return 0;
    }
    // The marker that makes the application exit at once is for an agent's own process, never the watchdog's.
    const os::DetachedSpawnResult spawned =
        os::spawnDetached(watchdog_.string(), {}, os::environmentWithout({"TAVRIN_WATCHDOG"}));
    return spawned.error == 0 ? 0 : -1;
}

WatchdogProcess AutostartAgentService::watchdog() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::weakly_canonical(watchdog_, ec);
    if (ec) {
        return {};
    }
    const uid_t uid = ::getuid();
    const char* home = std::getenv("HOME");
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        char* end = nullptr;
        const long pid = std::strtol(name.c_str(), &end, 10);
        if (name.empty() || *end != '\0' || pid <= 0 || pid == ::getpid()) {
            continue;
        }
        struct stat info {};
        if (::stat(entry.path().c_str(), &info) != 0 || info.st_uid != uid) {
            continue;
        }
        const auto exe = os::executablePath(static_cast<pid_t>(pid));
        if (!exe || *exe != self.string()) {
            continue;
        }
        // The same user may run this build under another home (tests side by side, a session with HOME moved): that
        // watchdog watches that home's pid file, not ours. One whose home cannot be read counts as ours.
        if (const auto theirs = os::environmentValue(static_cast<pid_t>(pid), "HOME");
            home != nullptr && theirs && *theirs != home) {
            continue;
        }
        return {true, static_cast<int>(pid)};
    }
    return {};
}

bool AutostartAgentService::kickstartLater(std::function<void(int status)> done) {
    if (!context_) {
        context_ = std::make_unique<QObject>();
    }
    const int status = kickstart();
    QTimer::singleShot(0, context_.get(), [done = std::move(done), status] { done(status); });
    return true;
}

bool AutostartAgentService::watchdogLater(std::function<void(const WatchdogProcess&)> done) {
    if (!context_) {
        context_ = std::make_unique<QObject>();
    }
    const WatchdogProcess running = watchdog();
    QTimer::singleShot(0, context_.get(), [done = std::move(done), running] { done(running); });
    return true;
}

} // namespace tavrin
