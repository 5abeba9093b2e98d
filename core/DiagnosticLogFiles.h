#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// The file work of the diagnostic log for an explicit support directory, run on the caller's thread. Callers inside
// one process serialise it (DiagnosticLogger's mutex); across processes the advisory lock does.
namespace tavrin::DiagnosticLogFiles {

inline constexpr const char* currentFileName = "diagnostics.log";
inline constexpr const char* previousFileName = "diagnostics.1.log";
inline constexpr const char* lockFileName = "diagnostics.lock";
// "diagnostics.log" is rotated before a write once it is strictly larger than this.
inline constexpr std::uintmax_t rotationThreshold = 262'144;
inline constexpr std::string_view noLogFileText = "(no log file)";

// "YYYY-MM-DDTHH:MM:SS.mmmZ" in UTC, milliseconds truncated.
std::string formatTimestamp(std::chrono::system_clock::time_point time);

// "[" timestamp "] " message "\n", cut before the first NUL byte.
std::string formatLine(std::chrono::system_clock::time_point time, std::string_view message);

// One line through a DiagnosticLogAppender of its own, which opens the files and closes them again.
void appendLine(const std::filesystem::path& directory, std::string_view line);

// See DiagnosticLog::recentTail. Takes no lock.
std::string recentTail(const std::filesystem::path& directory, std::size_t maxBytes);

} // namespace tavrin::DiagnosticLogFiles
