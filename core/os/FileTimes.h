#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

namespace tavrin::os {

// When the file (followed through links) was last modified; none when it cannot be examined.
std::optional<std::chrono::system_clock::time_point> modificationTime(const std::filesystem::path& file);

} // namespace tavrin::os
