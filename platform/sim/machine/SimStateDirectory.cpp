/*
 * Picks the state directory from the environment, falling back to the password database, and only
 * computes the path without creating it.
 */
#include "platform/sim/machine/SimStateDirectory.h"

#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <system_error>
#include <unistd.h>

namespace tavrin {

namespace {

bool isAbsolute(const char* value) {
    return value != nullptr && value[0] == '/';
}

} // namespace

std::string simStateDirectory() {
    // An empty value counts as unset. A relative one is resolved against the current directory, so
    // processes started in different places would get different state.
    if (const char* dir = std::getenv("TAVRIN_SIM_DIR"); dir != nullptr && *dir != '\0') {
        std::error_code error;
        const std::filesystem::path path = std::filesystem::absolute(dir, error);
        return error ? std::string(dir) : path.string();
    }
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); isAbsolute(runtime)) {
        return std::string(runtime) + "/tavrin-sim";
    }
    std::string home;
    if (const char* h = std::getenv("HOME"); isAbsolute(h)) {
        home = h;
    } else if (const passwd* pw = ::getpwuid(::geteuid()); pw != nullptr && isAbsolute(pw->pw_dir)) {
        home = pw->pw_dir;
    }
    return home.empty() ? std::string() : home + "/.local/state/tavrin-sim";
}

} // namespace tavrin
