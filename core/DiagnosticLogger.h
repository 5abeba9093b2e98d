#pragma once

#include "core/DiagnosticLogAppender.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace tavrin {

// One diagnostic log over an explicit directory: system-log emission and file work on the caller's thread, the file
// work one call at a time under the logger's mutex, through one appender that keeps the files open between lines.
// DiagnosticLog holds the process-wide instance; tests make their own.
class DiagnosticLogger {
public:
    using SystemLogSink = std::function<void(std::string_view message)>;
    using WallClock = std::function<std::chrono::system_clock::time_point()>;

    // directory is resolved on the first call that needs it, so the support directory is made lazily.
    DiagnosticLogger(std::function<std::filesystem::path()> directory, SystemLogSink systemLog, WallClock clock);
    DiagnosticLogger(const DiagnosticLogger&) = delete;
    DiagnosticLogger& operator=(const DiagnosticLogger&) = delete;

    // Returns once the line is written or dropped; from any thread.
    void log(std::string_view message);
    std::string recentTail(std::size_t maxBytes);

private:
    // Under mutex_.
    const std::filesystem::path& directory();

    std::function<std::filesystem::path()> resolveDirectory_;
    SystemLogSink systemLog_;
    WallClock clock_;
    std::mutex mutex_;
    std::filesystem::path directory_;
    bool resolved_ = false;
    std::unique_ptr<DiagnosticLogAppender> appender_;
};

} // namespace tavrin
