/*
 * Finds a command, starts it held, releases it and reports how it ended. The normal order is
 * find(), start(), go(), wait(), with forwardSignals() after start(). Two pipes join parent and
 * child: a byte on the first lets the child exec, and the second carries an exec error back or
 * closes when the exec succeeds. The descriptors and pid in the object record how far it has got,
 * while forwardTo is shared by the whole process because a signal handler cannot reach the object.
 */
#include "tools/common/ChildCommand.h"

#include "core/os/ProcessExit.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tavrin::tools {

namespace {

// The child signals are passed on to; read by the handler only.
volatile sig_atomic_t forwardTo = 0;

void passOn(int signal) {
    // Zero or below must not reach kill(): 0 would signal this process's own group and -1 nearly
    // everything it may signal.
    const pid_t child = forwardTo;
    if (child > 0) {
        ::kill(child, signal);
    }
}

// A pipe whose ends are closed on exec (pipe2 is not everywhere).
bool closeOnExecPipe(int fds[2]) {
    if (::pipe(fds) != 0) {
        return false;
    }
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    return true;
}

bool isRunnableFile(const std::string& path, int& error) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        error = errno;
        return false;
    }
    // Tested before access(), since X_OK on a directory means it may be searched, not run.
    if (S_ISDIR(info.st_mode)) {
        error = EISDIR;
        return false;
    }
    if (::access(path.c_str(), X_OK) != 0) {
        error = errno;
        return false;
    }
    return true;
}

} // namespace

ChildCommand::Found ChildCommand::find(const std::string& name) {
    Found found;
    if (name.empty()) {
        found.refusal = "no command given";
        found.status = kNotFoundStatus;
        return found;
    }
    // Starts as "missing", which stands if no PATH entry gives a more telling error.
    int error = ENOENT;
    if (name.find('/') != std::string::npos) {
        if (isRunnableFile(name, error)) {
            found.path = name;
            return found;
        }
    } else {
        const char* pathVariable = std::getenv("PATH");
        const std::string search = pathVariable != nullptr ? pathVariable : "/usr/local/bin:/usr/bin:/bin";
        std::size_t start = 0;
        // The bound is inclusive so that an empty last entry is still tried. With "/bin:" the
        // second pass has start = 5 = size and looks in ".", as an empty PATH entry means the
        // current directory. The pass that reaches the end sets start to size + 1 and stops the
        // loop.
        while (start <= search.size()) {
            const std::size_t end = std::min(search.find(':', start), search.size());
            const std::string dir = end > start ? search.substr(start, end - start) : ".";
            const std::string candidate = dir + "/" + name;
            int candidateError = 0;
            if (isRunnableFile(candidate, candidateError)) {
                found.path = candidate;
                return found;
            }
            // A file that is there but cannot be run says more than one that is missing.
            if (candidateError != ENOENT && candidateError != ENOTDIR) {
                error = candidateError;
            }
            start = end + 1;
        }
    }
    // A missing file gives 127; a directory or a file without execute permission gives 126.
    found.status = error == ENOENT || error == ENOTDIR ? kNotFoundStatus : kNotExecutableStatus;
    found.refusal = "cannot run " + name + ": " +
                    (found.status == kNotFoundStatus ? std::string("command not found") : std::strerror(error));
    return found;
}

ChildCommand::~ChildCommand() {
    // An open goFd_ marks a child still held. One already released is not waited for here, so
    // reaping it is up to the caller's wait().
    if (goFd_ >= 0) {
        abandon();
    }
    if (errorFd_ >= 0) {
        ::close(errorFd_);
    }
    if (exitFd_ >= 0) {
        ::close(exitFd_);
    }
}

bool ChildCommand::start(const std::string& path, const std::vector<std::string>& arguments, std::string& error) {
    // Everything the child needs is made before fork: after it, in a process with threads, the child may only make
    // async-signal-safe calls.
    std::vector<char*> argv;
    // The pointers borrow from arguments, which outlives the fork; the child then has its own copy
    // of that memory.
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    int goPipe[2];
    int errorPipe[2];
    if (!closeOnExecPipe(goPipe)) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    if (!closeOnExecPipe(errorPipe)) {
        error = std::string("pipe: ") + std::strerror(errno);
        ::close(goPipe[0]);
        ::close(goPipe[1]);
        return false;
    }
    sigset_t none;
    sigemptyset(&none);
    const pid_t pid = ::fork();
    if (pid < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        for (const int fd : {goPipe[0], goPipe[1], errorPipe[0], errorPipe[1]}) {
            ::close(fd);
        }
        return false;
    }
    // The child must close its copy of the go pipe's write end. Otherwise its own copy would keep
    // the pipe open, and the read below would not end when the parent lets go. The empty signal
    // mask is set because a blocked mask is inherited through both fork and exec.
    if (pid == 0) {
        ::close(goPipe[1]);
        ::close(errorPipe[0]);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        char go = 0;
        ssize_t n = 0;
        do {
            n = ::read(goPipe[0], &go, 1);
        } while (n < 0 && errno == EINTR);
        // End of file means abandon() closed the pipe. _exit skips the parent's exit handlers and
        // leaves its copied stdio buffers unflushed.
        if (n != 1) {
            ::_exit(kNotFoundStatus); // let go of without running
        }
        ::execve(path.c_str(), argv.data(), environ);
        // Reached only if execve failed; on success the close-on-exec flag shuts the error pipe
        // instead.
        const int execError = errno;
        (void)!::write(errorPipe[1], &execError, sizeof execError);
        ::_exit(kNotFoundStatus);
    }
    ::close(goPipe[0]);
    ::close(errorPipe[1]);
    // The parent's copy of the error pipe's write end has to be closed by now, or the read in go()
    // would not see end of file.
    pid_ = pid;
    goFd_ = goPipe[1];
    errorFd_ = errorPipe[0];
    exitFd_ = os::openExitDescriptor(pid);
    return true;
}

bool ChildCommand::go(std::string& error) {
    const char byte = 'g';
    // A child that a signal ended while held has closed its end: that is an answer here, not a SIGPIPE.
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &previous);
    const bool sent = ::write(goFd_, &byte, 1) == 1;
    ::sigaction(SIGPIPE, &previous, nullptr);
    ::close(goFd_);
    goFd_ = -1;
    int execError = 0;
    ssize_t n = 0;
    do {
        // Blocks until the exec is settled: 0 bytes means the pipe closed without an error, a
        // whole int is the errno.
        n = ::read(errorFd_, &execError, sizeof execError);
    } while (n < 0 && errno == EINTR);
    ::close(errorFd_);
    errorFd_ = -1;
    if (!sent) {
        error = "the command's process went away before it could run";
        return false;
    }
    if (n == static_cast<ssize_t>(sizeof execError)) {
        error = std::strerror(execError);
        return false;
    }
    return true;
}

void ChildCommand::abandon() {
    // Closing comes before waiting: a held child exits on end of file, so the other order would
    // block for good. After go(), this instead waits for the running command to finish.
    if (goFd_ >= 0) {
        ::close(goFd_);
        goFd_ = -1;
    }
    if (pid_ > 0 && !reaped_) {
        wait();
    }
}

int ChildCommand::wait() {
    if (reaped_) {
        return status_;
    }
    int raw = 0;
    pid_t done = 0;
    do {
        done = ::waitpid(pid_, &raw, 0);
    } while (done < 0 && errno == EINTR);
    // Set even if waitpid failed, so later calls return the stored status instead of waiting
    // again.
    reaped_ = true;
    forwardTo = 0;
    if (done < 0) {
        status_ = kNotFoundStatus;
    } else if (WIFSIGNALED(raw)) {
        // SIGTERM is 15, for example, so a command it ended reports 143.
        status_ = 128 + WTERMSIG(raw);
    } else {
        status_ = WEXITSTATUS(raw);
    }
    return status_;
}

void ChildCommand::forwardSignals() {
    // Needs start() first, as pid_ is -1 before it. Calling it after the fork also keeps the
    // ignored SIGINT and SIGQUIT from being inherited by the command.
    forwardTo = pid_;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, nullptr);
    ::sigaction(SIGQUIT, &ignore, nullptr);
    struct sigaction forward {};
    forward.sa_handler = passOn;
    sigemptyset(&forward.sa_mask);
    forward.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &forward, nullptr);
    ::sigaction(SIGHUP, &forward, nullptr);
}

} // namespace tavrin::tools
