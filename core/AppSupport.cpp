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

namespace {

// The item opened without following a link in its place, when it is of the kind asked for and owned by us; -1
// otherwise. The checks are made on the descriptor, so a swap after the open cannot pass them.
int openOwn(const std::filesystem::path& path, int flags, mode_t kind) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || (st.st_mode & S_IFMT) != kind || st.st_uid != ::geteuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool isOwn(const std::filesystem::path& path, int flags, mode_t kind) {
    const int fd = openOwn(path, flags, kind);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

} // namespace

int openOwnDirectory(const std::filesystem::path& path) {
    return openOwn(path, O_DIRECTORY, S_IFDIR);
}

bool isOwnDirectory(const std::filesystem::path& path) {
    return isOwn(path, O_DIRECTORY, S_IFDIR);
}

bool isOwnFile(const std::filesystem::path& path) {
    // Non-blocking, so that a FIFO in the file's place cannot hold the open.
    return isOwn(path, O_NONBLOCK | O_NOCTTY, S_IFREG);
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
