/*
 * Formats timestamped log lines, appends given lines, and reads back the end of the log across its
 * two generations. Writing goes through DiagnosticLogAppender, which does the locking and
 * rotation. Reading opens the files directly and takes no lock, so a file may grow while it is
 * being read.
 */
#include "core/DiagnosticLogFiles.h"

#include "core/DiagnosticLogAppender.h"
#include "core/Utf8.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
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

// The last 'want' bytes of the file (fewer when it is shorter), and its size in 'size'; nothing when unreadable.
std::string readSuffix(const std::filesystem::path& file, std::size_t want, std::uintmax_t& size) {
    size = 0;
    // Non-blocking, so a FIFO under this name cannot hang the open; the regular-file check below
    // then turns it away.
    const int fd = openRetrying(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) {
        return {};
    }
    std::string data;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        size = static_cast<std::uintmax_t>(st.st_size);
        // For a file of 100 bytes and want 30, reading starts at 70; a file shorter than want is
        // read from 0.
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
        // A file that was empty at fstat but has gained bytes since must not be reported as empty.
        size = std::max<std::uintmax_t>(size, data.size());
    }
    ::close(fd);
    return data;
}

} // namespace

std::string formatTimestamp(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto ms = floor<milliseconds>(time).time_since_epoch().count();
    // Rounds towards minus infinity so that millis stays within 0 to 999 before 1970 too: ms = -1
    // gives second -1 and 999 milliseconds.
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
    // The usual 24-character timestamp, the brackets, the space and the newline take 28 bytes.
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

// The appender lives for this one call, so the directory, lock file and log are opened and closed
// for each line.
void appendLine(const std::filesystem::path& directory, std::string_view line) {
    DiagnosticLogAppender(directory).append(line);
}

std::string recentTail(const std::filesystem::path& directory, std::size_t maxBytes) {
    std::uintmax_t currentSize = 0, previousSize = 0;
    // The current file holds the newest lines and is served first; the previous one only fills
    // what is left. With maxBytes 100 and 30 bytes here, it supplies its last 70.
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
    // A shorter result means both files were taken whole, so it starts at a line's beginning. A
    // full one may start mid-line and loses everything through its first newline; without a
    // newline it is kept.
    if (taken.size() == maxBytes) {
        if (const auto newline = taken.find('\n'); newline != std::string::npos) {
            taken.erase(0, newline + 1);
        }
    }
    // Decoding comes last because the cut may have split a multi-byte character; maxBytes limits
    // the bytes before decoding.
    return Utf8::decodeLossy(taken);
}

} // namespace tavrin::DiagnosticLogFiles
