#include "core/os/UserDataDirectory.h"

#include <cstdlib>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace tavrin::os {

namespace {

std::filesystem::path homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home) {
        return home;
    }
    // getpwuid_r: the caller may be any thread.
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir &&
        *found->pw_dir) {
        return found->pw_dir;
    }
    return "/";
}

} // namespace

std::filesystem::path userDataDirectory() {
    // XDG base directories: a relative XDG_DATA_HOME is invalid and ignored.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
        return xdg;
    }
    return homeDirectory() / ".local" / "share";
}

} // namespace tavrin::os
