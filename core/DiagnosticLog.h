#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrin::DiagnosticLog {

// Size the settings' diagnostics report asks recentTail for.
inline constexpr std::size_t reportTailBytes = 16'384;

// Writes one line to the system log and to the shared log file in the support directory. Returns once the line is
// written or dropped; never reports an error.
void log(std::string_view message);

// The last maxBytes of the two log generations, starting at a line boundary where possible; "(no log file)" when
// both are missing or empty. Invalid UTF-8 is replaced with U+FFFD.
std::string recentTail(std::size_t maxBytes);

} // namespace tavrin::DiagnosticLog
