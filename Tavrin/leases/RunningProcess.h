#pragma once

#include <optional>
#include <string>

namespace tavrin {

// The short name of a running process of this user ("make" for /usr/bin/make), none when no process of ours runs
// under that pid. What ArmLeases asks of the process table.
std::optional<std::string> runningProcessName(int pid);

} // namespace tavrin
