#pragma once

#include "core/SerialQueue.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace tavrin {

// One diagnostic log over an explicit directory: system-log emission on the caller's thread, file work on its own
// serial queue. DiagnosticLog holds the process-wide instance; tests make their own.
class DiagnosticLogger {
public:
    using SystemLogSink = std::function<void(std::string_view message)>;
    using WallClock = std::function<std::chrono::system_clock::time_point()>;

    static constexpr const char* queueLabel = "com.velmar.tavrin.diagnostics";

    // directory is resolved on the first call that needs it, so the support directory is made lazily.
    DiagnosticLogger(std::function<std::filesystem::path()> directory, SystemLogSink systemLog, WallClock clock);
    DiagnosticLogger(const DiagnosticLogger&) = delete;
    DiagnosticLogger& operator=(const DiagnosticLogger&) = delete;

    void log(std::string_view message);
    std::string recentTail(std::size_t maxBytes);

    // Whether the caller runs on this logger's queue (where log would otherwise deadlock).
    bool isOnQueue() const { return queue_.isCurrent(); }

private:
    const std::filesystem::path& directory();

    std::function<std::filesystem::path()> resolveDirectory_;
    std::filesystem::path directory_;
    bool resolved_ = false;
    SystemLogSink systemLog_;
    WallClock clock_;
    SerialQueue queue_;
};

} // namespace tavrin
