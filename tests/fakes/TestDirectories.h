#pragma once

#include <cstdlib>
#include <filesystem>

namespace tavrin::testing {

// The source and build trees: CTest's TAVRIN_SOURCE_DIR and TAVRIN_BUILD_DIR, else the trees the test program was
// built from and in, so that a program run by hand finds its files too instead of failing on a missing variable.
inline std::filesystem::path sourceDirectory() {
    const char* dir = std::getenv("TAVRIN_SOURCE_DIR");
    return dir != nullptr && *dir != '\0' ? std::filesystem::path(dir) : std::filesystem::path(TAVRIN_TEST_SOURCE_DIR);
}

inline std::filesystem::path buildDirectory() {
    const char* dir = std::getenv("TAVRIN_BUILD_DIR");
    return dir != nullptr && *dir != '\0' ? std::filesystem::path(dir) : std::filesystem::path(TAVRIN_TEST_BUILD_DIR);
}

} // namespace tavrin::testing
