#include "core/os/UserDataDirectory.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace tavrin::os {

std::filesystem::path userDataDirectory() {
    std::filesystem::path home;
    if (const char* env = std::getenv("HOME"); env && *env) {
        home = env;
    } else {
        passwd entry{};
        passwd* found = nullptr;
        char buffer[4096];
        if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir) {
            home = found->pw_dir;
        } else {
            home = "/";
        }
    }
    return home / "Library" / "Application Support";
}

} // namespace tavrin::os
