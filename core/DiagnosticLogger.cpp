/*
 * Turns each message into a timestamped line of valid UTF-8, offers the text to the system-log
 * sink and appends the line to the log files. The sink and the clock run before the mutex is
 * taken; the mutex covers the directory, resolved on first use, and the appender built from it.
 */
#include "core/DiagnosticLogger.h"

#include "core/DiagnosticLogFiles.h"
#include "core/Utf8.h"

namespace tavrin {

DiagnosticLogger::DiagnosticLogger(std::function<std::filesystem::path()> directory, SystemLogSink systemLog,
                                   WallClock clock)
    : resolveDirectory_(std::move(directory)), systemLog_(std::move(systemLog)), clock_(std::move(clock)) {}

const std::filesystem::path& DiagnosticLogger::directory() {
    if (!resolved_) {
        directory_ = resolveDirectory_();
        // Set after the resolver returns, so one that throws is tried again on the next call.
        resolved_ = true;
    }
    return directory_;
}

void DiagnosticLogger::log(std::string_view message) {
    // Messages interpolate outside bytes (paths, error texts); the log stays UTF-8 for every reader.
    const std::string text = Utf8::decodeLossy(message);
    if (systemLog_) {
        systemLog_(text);
    }
    const std::string line = DiagnosticLogFiles::formatLine(clock_(), text);
    std::lock_guard lock(mutex_);
    if (!appender_) {
        appender_ = std::make_unique<DiagnosticLogAppender>(directory());
    }
    appender_->append(line);
}

std::string DiagnosticLogger::recentTail(std::size_t maxBytes) {
    std::lock_guard lock(mutex_);
    return DiagnosticLogFiles::recentTail(directory(), maxBytes);
}

} // namespace tavrin
