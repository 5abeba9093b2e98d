#pragma once

#include <filesystem>

namespace updatekit::os {

// Swaps two existing paths in one step, so that neither is ever missing. Returns 0 or the errno of the failure;
// ENOSYS/EINVAL when the file system cannot swap, and the caller falls back to two renames.
int exchangePaths(const std::filesystem::path& a, const std::filesystem::path& b);

} // namespace updatekit::os
