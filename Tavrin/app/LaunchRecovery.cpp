#include "Tavrin/app/LaunchRecovery.h"

#include "core/PidFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace tavrin::LaunchRecovery {

namespace {

// A pid file is two short lines; anything much larger is not one and is not read into memory.
constexpr std::size_t kMaxPidFileBytes = 64 * 1024;

// The file's text; none when it cannot be read (in particular when it does not exist). Only a regular file is
// read, and without blocking, so that something odd in its place cannot stall the launch.
std::optional<std::string> readText(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    while (text.size() <= static_cast<std::size_t>(kMaxPidFileBytes)) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

} // namespace

LaunchRecoveryResult recoverFromUncleanExit(RootDomain& rootDomain, const LogFn& log) {
    const auto text = readText(PidFile::url());
    if (!text) {
        return LaunchRecoveryResult::clean;
    }
    const auto record =
        text->size() > static_cast<std::size_t>(kMaxPidFileBytes) ? std::nullopt : PidFile::parse(*text);
    if (!record) {
        PidFile::remove();
        return LaunchRecoveryResult::clean;
    }
    // A record naming this very process is an earlier instance whose pid was reused, not a second instance.
    if (record->pid != static_cast<std::int32_t>(::getpid()) && PidFile::isLiveTavrin(*record)) {
        log("launch: pid file present, pid " + std::to_string(record->pid) + " is a live Tavrin instance");
        return LaunchRecoveryResult::liveInstance;
    }
    log("launch: recovering from unclean exit of pid " + std::to_string(record->pid) + "; clearing tavrin kernel flag");
    if (TavrinController::clearWithFreshConnection(rootDomain)) {
        PidFile::remove();
    } else {
        log("launch recovery: one-shot kernel flag clear FAILED");
    }
    return LaunchRecoveryResult::uncleanExit;
}

} // namespace tavrin::LaunchRecovery
