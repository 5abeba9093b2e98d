#pragma once

#include "fakes/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace tavrin::testing {

// The support directory is resolved once per process, so every case of a test program shares one temporary home,
// set as the program starts and removed at its exit (a case that needs a resolution of its own runs in a fresh
// process: FreshProcess.h). clear() empties the support directory, so that a case starts without what an earlier
// one left there.
class ProcessHome final {
public:
    static const std::filesystem::path& path() {
        static const ProcessHome home;
        return home.dir_.path();
    }
    static std::filesystem::path dataHome() { return path() / "data"; }
    static std::filesystem::path supportDirectory() { return dataHome() / "Tavrin"; }

    static void clear() {
        std::error_code ignored;
        const std::filesystem::path support = supportDirectory();
        std::filesystem::permissions(support, std::filesystem::perms::owner_all, ignored);
        for (const auto& entry : std::filesystem::directory_iterator(support, ignored)) {
            std::filesystem::remove_all(entry.path(), ignored);
        }
    }

private:
    ProcessHome() {
        ::setenv("HOME", dir_.path().c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
    }

    TempDir dir_{"tavrin-unit"};
};

// Before main, so that no case of the program resolves the support directory in the real home.
inline const std::filesystem::path& processHomeAtStart = ProcessHome::path();

} // namespace tavrin::testing
