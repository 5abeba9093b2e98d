#pragma once

#include <chrono>
#include <optional>

namespace tavrin::os {

// When the system booted, in whole seconds; none when the kernel does not say or reports less than 1.
std::optional<std::chrono::system_clock::time_point> bootTime();

} // namespace tavrin::os
