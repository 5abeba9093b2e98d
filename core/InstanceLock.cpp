/*
 * Takes an exclusive, non-blocking flock on a file in the support directory and ties it to the
 * object's lifetime. A new object starts as unavailable with no descriptor, so the early returns
 * in acquire need only set the error. The descriptor is the lock: moving hands it over, and
 * closing it lets the lock go.
 */
#include "core/InstanceLock.h"

#include "core/AppSupport.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tavrin {

InstanceLock InstanceLock::acquire(const std::filesystem::path& directory) {
    InstanceLock lock;
    const std::filesystem::path file = directory / fileName;
    const int directoryFd = AppSupport::openOwnDirectory(directory);
    if (directoryFd < 0) {
        lock.error_ = directory.string() + " is missing, a symbolic link or not ours";
        return lock;
    }
    int fd;
    do {
        fd = ::openat(directoryFd, fileName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
    } while (fd < 0 && errno == EINTR);
    // Saved at once, because the close below may change errno.
    const int openErrno = errno;
    ::close(directoryFd);
    if (fd < 0) {
        lock.error_ = file.string() + ": " + std::strerror(openErrno);
        return lock;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        lock.error_ = file.string() + " is not a regular file";
        ::close(fd);
        return lock;
    }
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int lockErrno = errno;
        ::close(fd);
        // EWOULDBLOCK means another open of the file holds the lock. That is an expected outcome,
        // so it gets its own state and no error text.
        if (lockErrno == EWOULDBLOCK) {
            lock.state_ = State::heldElsewhere;
            lock.error_.clear();
        } else {
            lock.error_ = file.string() + ": " + std::strerror(lockErrno);
        }
        return lock;
    }
    lock.fd_ = fd;
    lock.state_ = State::acquired;
    lock.error_.clear();
    return lock;
}

InstanceLock InstanceLock::acquire() {
    return acquire(AppSupport::directory());
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), state_(other.state_), error_(std::move(other.error_)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        // A lock already held here is released before the other one is taken over.
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
        state_ = other.state_;
        error_ = std::move(other.error_);
    }
    return *this;
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

} // namespace tavrin
