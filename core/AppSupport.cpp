#include "core/AppSupport.h"

#include "core/os/UserDataDirectory.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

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

int openOwnDirectory(const std::filesystem::path& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool isOwnDirectory(const std::filesystem::path& path) {
    const int fd = openOwnDirectory(path);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

void protectDirectory(const std::filesystem::path& path) {
    // On the descriptor, so that a symbolic link put in the directory's place never redirects the change.
    const int fd = openOwnDirectory(path);
    if (fd < 0) {
        return;
    }
    ::fchmod(fd, 0700);
    ::close(fd);
}

void prepareDirectory(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    // Created 0700 from the start, so it is never readable by others in between.
    ::mkdir(path.c_str(), 0700);
    protectDirectory(path);
}

} // namespace tavrin::AppSupport
