#include "core/DiagnosticLogAppender.h"

#include "core/AppSupport.h"
#include "core/DiagnosticLogFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrin {

namespace {

// Relative to the support directory's descriptor and never through a symbolic link, so a link put in a file's place
// neither receives our lines nor gets its target created.
int openInDirectory(int directoryFd, const char* name, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::openat(directoryFd, name, flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

void closeFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

} // namespace

DiagnosticLogAppender::DiagnosticLogAppender(std::filesystem::path directory) : directory_(std::move(directory)) {}

DiagnosticLogAppender::~DiagnosticLogAppender() {
    closeAll();
}

void DiagnosticLogAppender::closeAll() {
    closeLog();
    closeFd(lockFd_);
    closeFd(directoryFd_);
}

void DiagnosticLogAppender::closeLog() {
    closeFd(logFd_);
    logDevice_ = 0;
    logInode_ = 0;
}

bool DiagnosticLogAppender::openDirectory() {
    if (directoryFd_ >= 0) {
        return true;
    }
    // A support directory that is a symbolic link or another user's is refused: the line reaches only the system log.
    directoryFd_ = AppSupport::openOwnDirectory(directory_);
    return directoryFd_ >= 0;
}

bool DiagnosticLogAppender::openLog() {
    // Non-blocking so that a FIFO put in the log's place drops the line instead of hanging every caller.
    logFd_ = openInDirectory(directoryFd_, DiagnosticLogFiles::currentFileName,
                             O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK, 0644);
    if (logFd_ < 0) {
        return false;
    }
    struct stat st {};
    if (::fstat(logFd_, &st) != 0) {
        closeLog();
        return false;
    }
    logDevice_ = st.st_dev;
    logInode_ = st.st_ino;
    return true;
}

bool DiagnosticLogAppender::statLog(struct stat& named) const {
    return ::fstatat(directoryFd_, DiagnosticLogFiles::currentFileName, &named, AT_SYMLINK_NOFOLLOW) == 0;
}

bool DiagnosticLogAppender::isHeldLog(const struct stat& named) const {
    return logFd_ >= 0 && named.st_dev == logDevice_ && named.st_ino == logInode_;
}

// The lock file is looked up by name each time: one removed or replaced would leave this process locking a file that
// a process started since never sees.
void DiagnosticLogAppender::lock() {
    struct stat named {};
    if (lockFd_ >= 0 && (::fstatat(directoryFd_, DiagnosticLogFiles::lockFileName, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
                         named.st_dev != lockDevice_ || named.st_ino != lockInode_)) {
        closeFd(lockFd_);
    }
    if (lockFd_ < 0) {
        lockFd_ =
            openInDirectory(directoryFd_, DiagnosticLogFiles::lockFileName, O_WRONLY | O_CREAT | O_NONBLOCK, 0644);
        struct stat st {};
        if (lockFd_ >= 0 && ::fstat(lockFd_, &st) != 0) {
            closeFd(lockFd_);
        }
        lockDevice_ = st.st_dev;
        lockInode_ = st.st_ino;
    }
    if (lockFd_ < 0) {
        return;
    }
    int rc;
    do {
        rc = ::flock(lockFd_, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    locked_ = rc == 0;
}

void DiagnosticLogAppender::unlock() {
    if (locked_) {
        ::flock(lockFd_, LOCK_UN);
        locked_ = false;
    }
}

// Asked only when the log is not the file held (the first line, a rotation by another process, or the files taken
// away): a removed directory is looked up again by its path, in case it was made anew.
bool DiagnosticLogAppender::directoryRemoved() const {
    struct stat st {};
    return ::fstat(directoryFd_, &st) != 0 || st.st_nlink == 0;
}

void DiagnosticLogAppender::append(std::string_view line) {
    if (!openDirectory()) {
        return;
    }
    lock();
    struct stat named {};
    bool exists = statLog(named);
    if (!(exists && isHeldLog(named)) && directoryRemoved()) {
        unlock();
        closeAll();
        if (!openDirectory()) {
            return;
        }
        lock();
        exists = statLog(named);
    }
    // Rotation happens only with the lock file open (unlocked writers never rotate), and under the lock another
    // process's rotation cannot come between this check and the write.
    if (lockFd_ >= 0 && exists && static_cast<std::uintmax_t>(named.st_size) > DiagnosticLogFiles::rotationThreshold) {
        ::unlinkat(directoryFd_, DiagnosticLogFiles::previousFileName, 0);
        ::renameat(directoryFd_, DiagnosticLogFiles::currentFileName, directoryFd_,
                   DiagnosticLogFiles::previousFileName);
        exists = false;
    }
    // Rotated here or by another process, replaced or removed: the name decides where the line goes.
    if (!(exists && isHeldLog(named))) {
        closeLog();
        openLog();
    }
    if (logFd_ >= 0) {
        // One write in append mode, so lines of concurrent writers interleave only whole. Not retried when short.
        ssize_t n;
        do {
            n = ::write(logFd_, line.data(), line.size());
        } while (n < 0 && errno == EINTR);
    }
    unlock();
}

} // namespace tavrin
