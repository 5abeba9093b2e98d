#pragma once

#include <optional>
#include <string>

namespace tavrin {

// The short name of the process running under pid, of any user ("make" for /usr/bin/make; empty when its name
// cannot be read), none when nothing runs under that pid. What ArmLeases asks of the process table.
std::optional<std::string> runningProcessName(int pid);

} // namespace tavrin
