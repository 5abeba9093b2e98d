#include "core/DiagnosticLogger.h"

#include "core/DiagnosticLogFiles.h"

namespace tavrin {

DiagnosticLogger::DiagnosticLogger(std::function<std::filesystem::path()> directory, SystemLogSink systemLog,
                                   WallClock clock)
    : resolveDirectory_(std::move(directory)), systemLog_(std::move(systemLog)), clock_(std::move(clock)),
      queue_(queueLabel) {}

const std::filesystem::path& DiagnosticLogger::directory() {
    // Only ever called on the queue, so no lock is needed.
    if (!resolved_) {
        directory_ = resolveDirectory_();
        resolved_ = true;
    }
    return directory_;
}

void DiagnosticLogger::log(std::string_view message) {
    if (systemLog_) {
        systemLog_(message);
    }
    const std::string line = DiagnosticLogFiles::formatLine(clock_(), message);
    queue_.runSync([&] { DiagnosticLogFiles::appendLine(directory(), line); });
}

std::string DiagnosticLogger::recentTail(std::size_t maxBytes) {
    std::string tail;
    queue_.runSync([&] { tail = DiagnosticLogFiles::recentTail(directory(), maxBytes); });
    return tail;
}

} // namespace tavrin
