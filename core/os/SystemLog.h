#pragma once

#include <string_view>

namespace tavrin::os {

inline constexpr const char* systemLogSubsystem = "com.velmar.tavrin";

// Sends one message to the platform's system log under the subsystem, tagged with the category.
void systemLog(std::string_view category, std::string_view message);

} // namespace tavrin::os
