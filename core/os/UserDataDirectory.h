#pragma once

#include <filesystem>

namespace tavrin::os {

// The platform's per-user data directory, the parent of the support directory (read from the environment on each
// call).
std::filesystem::path userDataDirectory();

} // namespace tavrin::os
