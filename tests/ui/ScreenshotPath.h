#pragma once

#include "fakes/TestDirectories.h"

#include <filesystem>
#include <string>

namespace tavrin::testing {

// Where the picture tests save what they take, to be looked at: the build tree's tests/ui/screenshots.
inline std::filesystem::path screenshotPath(const std::string& file) {
    const std::filesystem::path dir = buildDirectory() / "tests/ui/screenshots";
    std::filesystem::create_directories(dir);
    return dir / file;
}

} // namespace tavrin::testing
