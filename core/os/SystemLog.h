#pragma once

#include <cstdint>
#include <string_view>

namespace tavrin::os {

inline constexpr const char* systemLogSubsystem = "com.velmar.tavrin";

// The levels the system log keeps apart. Diagnostic lines go at notice.
enum class SystemLogLevel : std::uint8_t { notice, info, error };

// Sends one message to the platform's system log under the subsystem, tagged with the category.
void systemLog(std::string_view category, std::string_view message, SystemLogLevel level = SystemLogLevel::notice);

} // namespace tavrin::os
