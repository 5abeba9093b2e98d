#include "core/AppSupport.h"

#include "core/os/UserDataDirectory.h"

#include <sys/stat.h>
#include <system_error>

namespace tavrin::AppSupport {

std::filesystem::path directory() {
    // A function-local static is the thread-safe lazy initialiser: resolved and prepared once per process.
    static const std::filesystem::path resolved = [] {
        std::filesystem::path dir = os::userDataDirectory() / directoryName;
        prepareDirectory(dir);
        return dir;
    }();
    return resolved;
}

void protectDirectory(const std::filesystem::path& path) {
    ::chmod(path.c_str(), 0700);
}

void prepareDirectory(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    // Created 0700 from the start, so it is never readable by others in between.
    ::mkdir(path.c_str(), 0700);
    protectDirectory(path);
}

} // namespace tavrin::AppSupport
