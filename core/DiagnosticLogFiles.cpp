#include "core/DiagnosticLogFiles.h"

#include "core/AppSupport.h"
#include "core/Utf8.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrin::DiagnosticLogFiles {

namespace {

int openRetrying(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Relative to the support directory's descriptor and never through a symbolic link, so a link put in a file's place
// neither receives our lines nor gets its target created.
int openInDirectory(int directoryFd, const char* name, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::openat(directoryFd, name, flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

void plainAppend(int directoryFd, std::string_view line) {
    // Non-blocking so that a FIFO put in the log's place drops the line instead of hanging every caller.
    const int fd = openInDirectory(directoryFd, currentFileName, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK, 0644);
    if (fd < 0) {
        return;
    }
    // One write in append mode, so lines of concurrent writers interleave only whole. Not retried when short.
    ssize_t n;
    do {
        n = ::write(fd, line.data(), line.size());
    } while (n < 0 && errno == EINTR);
    ::close(fd);
}

void rotateIfNeeded(int directoryFd) {
    struct stat st {};
    if (::fstatat(directoryFd, currentFileName, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        static_cast<std::uintmax_t>(st.st_size) <= rotationThreshold) {
        return;
    }
    ::unlinkat(directoryFd, previousFileName, 0);
    ::renameat(directoryFd, currentFileName, directoryFd, previousFileName);
}

// The last 'want' bytes of the file (fewer when it is shorter), and its size in 'size'; nothing when unreadable.
std::string readSuffix(const std::filesystem::path& file, std::size_t want, std::uintmax_t& size) {
    size = 0;
    const int fd = openRetrying(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) {
        return {};
    }
    std::string data;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        size = static_cast<std::uintmax_t>(st.st_size);
        const std::uintmax_t offset = size > want ? size - want : 0;
        char buffer[16384];
        for (off_t at = static_cast<off_t>(offset);;) {
            const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            data.append(buffer, static_cast<std::size_t>(n));
            at += n;
        }
        // Another process may have appended since fstat; keep only the tail asked for.
        if (data.size() > want) {
            data.erase(0, data.size() - want);
        }
        size = std::max<std::uintmax_t>(size, data.size());
    }
    ::close(fd);
    return data;
}

} // namespace

std::string formatTimestamp(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto ms = floor<milliseconds>(time).time_since_epoch().count();
    const long long seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    const int millis = static_cast<int>(ms - seconds * 1000);
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm utc{};
    if (!::gmtime_r(&t, &utc)) {
        return "0000-00-00T00:00:00.000Z";
    }
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
    return text;
}

std::string formatLine(std::chrono::system_clock::time_point time, std::string_view message) {
    std::string line;
    line.reserve(message.size() + 30);
    line += '[';
    line += formatTimestamp(time);
    line += "] ";
    line += message;
    line += '\n';
    // Only the bytes before the first NUL reach the file; the newline goes with the rest.
    if (const auto nul = line.find('\0'); nul != std::string::npos) {
        line.resize(nul);
    }
    return line;
}

void appendLine(const std::filesystem::path& directory, std::string_view line) {
    // A support directory that is a symbolic link or another user's is refused: the line reaches only the system log.
    const int directoryFd = AppSupport::openOwnDirectory(directory);
    if (directoryFd < 0) {
        return;
    }
    const int lockFd = openInDirectory(directoryFd, lockFileName, O_WRONLY | O_CREAT | O_NONBLOCK, 0644);
    if (lockFd < 0) {
        plainAppend(directoryFd, line);
        ::close(directoryFd);
        return;
    }
    int locked;
    do {
        locked = ::flock(lockFd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    rotateIfNeeded(directoryFd);
    plainAppend(directoryFd, line);
    if (locked == 0) {
        ::flock(lockFd, LOCK_UN);
    }
    ::close(lockFd);
    ::close(directoryFd);
}

std::string recentTail(const std::filesystem::path& directory, std::size_t maxBytes) {
    std::uintmax_t currentSize = 0, previousSize = 0;
    std::string current = readSuffix(directory / currentFileName, maxBytes, currentSize);
    std::string taken;
    if (current.size() < maxBytes) {
        taken = readSuffix(directory / previousFileName, maxBytes - current.size(), previousSize);
    } else {
        // Only whether it holds anything matters now.
        readSuffix(directory / previousFileName, 0, previousSize);
    }
    if (currentSize == 0 && previousSize == 0) {
        return std::string(noLogFileText);
    }
    taken += current;
    if (taken.size() == maxBytes) {
        if (const auto newline = taken.find('\n'); newline != std::string::npos) {
            taken.erase(0, newline + 1);
        }
    }
    return Utf8::decodeLossy(taken);
}

} // namespace tavrin::DiagnosticLogFiles
