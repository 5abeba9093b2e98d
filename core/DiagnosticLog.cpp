#include "core/DiagnosticLog.h"

#include "core/AppSupport.h"
#include "core/DiagnosticLogger.h"
#include "core/os/SystemLog.h"

namespace tavrin::DiagnosticLog {

namespace {

inline constexpr const char* systemLogCategory = "diagnostics";

DiagnosticLogger& processLogger() {
    // Made on first use and deliberately never destroyed: lines logged from other static destructors or atexit
    // handlers must still find the queue running.
    static DiagnosticLogger* const logger =
        new DiagnosticLogger([] { return AppSupport::directory(); },
                             [](std::string_view message) { os::systemLog(systemLogCategory, message); },
                             [] { return std::chrono::system_clock::now(); });
    return *logger;
}

} // namespace

void log(std::string_view message) {
    processLogger().log(message);
}

std::string recentTail(std::size_t maxBytes) {
    return processLogger().recentTail(maxBytes);
}

} // namespace tavrin::DiagnosticLog
