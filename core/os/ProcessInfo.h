#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace tavrin::os {

// Whether signal 0 reaches the process (false when it does not exist or belongs to someone we may not signal).
bool processExists(pid_t pid);

// The executable path of a running process as the kernel reports it (raw bytes); none when it cannot be read.
std::optional<std::string> executablePath(pid_t pid);

} // namespace tavrin::os
