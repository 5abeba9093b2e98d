#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace tavrin::os {

// Whether signal 0 reaches the process (false when it does not exist or belongs to someone we may not signal).
bool processExists(pid_t pid);

// The executable path of a running process as the kernel reports it (raw bytes); none when it cannot be read.
std::optional<std::string> executablePath(pid_t pid);

// The value of one variable in the environment a process of this user started with; none when the variable is not
// set there or the environment cannot be read (another user's process, or a system that does not show it).
std::optional<std::string> environmentValue(pid_t pid, std::string_view name);

} // namespace tavrin::os
