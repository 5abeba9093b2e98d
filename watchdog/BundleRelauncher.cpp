#include "watchdog/BundleRelauncher.h"

#include "core/BundleLocator.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tavrin {

namespace {

int waitForChild(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return status;
}

#ifdef __APPLE__

BundleRelauncher::OpenOutcome openWithTool(const std::filesystem::path& bundle) {
    std::string tool = "/usr/bin/open";
    std::string path = bundle.string();
    char* argv[] = {tool.data(), path.data(), nullptr};
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv, environ);
    if (rc != 0) {
        return {false, false, std::strerror(rc)};
    }
    const int status = waitForChild(pid);
    return {true, status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0, {}};
}

#else

// Everything the grandchild needs is prepared before fork, so the intermediate child only calls posix_spawn and
// _exit (the watchdog has a log thread, and after fork only such calls are safe).
class DetachedSpawn {
public:
    explicit DetachedSpawn(std::string executable) : executable_(std::move(executable)) {
        argv_ = {executable_.data(), nullptr};
        // The marker that makes the application exit at once is for the agent's own process, never for the
        // instance it starts.
        for (char** e = environ; e && *e; ++e) {
            if (std::strncmp(*e, "TAVRIN_WATCHDOG=", 16) != 0) {
                envp_.push_back(*e);
            }
        }
        envp_.push_back(nullptr);

        ::posix_spawnattr_init(&attr_);
        sigset_t none;
        sigemptyset(&none);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int sig = 1; sig < NSIG; ++sig) {
            if (sig != SIGKILL && sig != SIGSTOP) {
                sigaddset(&defaults, sig);
            }
        }
        ::posix_spawnattr_setsigmask(&attr_, &none);
        ::posix_spawnattr_setsigdefault(&attr_, &defaults);
        ::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        ::posix_spawn_file_actions_init(&actions_);
        ::posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        ::posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        ::posix_spawn_file_actions_adddup2(&actions_, STDOUT_FILENO, STDERR_FILENO);
        ::posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
        ::posix_spawn_file_actions_addchdir_np(&actions_, "/");
    }
    ~DetachedSpawn() {
        ::posix_spawn_file_actions_destroy(&actions_);
        ::posix_spawnattr_destroy(&attr_);
    }
    DetachedSpawn(const DetachedSpawn&) = delete;
    DetachedSpawn& operator=(const DetachedSpawn&) = delete;

    // Starts the executable as a grandchild that init adopts at once, so no zombie of it is ever ours. Returns 0 or
    // the errno of the failure.
    int run() {
        const pid_t intermediate = ::fork();
        if (intermediate < 0) {
            return errno;
        }
        if (intermediate == 0) {
            pid_t app = 0;
            const int rc = ::posix_spawn(&app, executable_.c_str(), &actions_, &attr_, argv_.data(), envp_.data());
            ::_exit(rc == 0 ? 0 : (rc > 0 && rc < 256 ? rc : EIO));
        }
        const int status = waitForChild(intermediate);
        if (status < 0) {
            return errno;
        }
        if (WIFEXITED(status)) {
            return WEXITSTATUS(status);
        }
        return EINTR;
    }

private:
    std::string executable_;
    std::vector<char*> argv_;
    std::vector<char*> envp_;
    posix_spawnattr_t attr_{};
    posix_spawn_file_actions_t actions_{};
};

BundleRelauncher::OpenOutcome openDetached(const std::filesystem::path& bundle) {
    const std::filesystem::path executable = BundleLocator::executablePath(bundle);
    if (executable.empty()) {
        return {false, false, "the bundle's executable name is not a plain file name"};
    }
    DetachedSpawn spawn(executable.string());
    const int error = spawn.run();
    if (error != 0) {
        return {false, false, std::strerror(error)};
    }
    return {true, true, {}};
}

#endif

} // namespace

BundleRelauncher::OpenOutcome BundleRelauncher::open(const std::filesystem::path& bundle) {
#ifdef __APPLE__
    return openWithTool(bundle);
#else
    return openDetached(bundle);
#endif
}

bool BundleRelauncher::relaunch(const std::filesystem::path& selfExecutable, const Log& log) {
    const std::filesystem::path bundle = BundleLocator::mainBundle(selfExecutable);
    if (!BundleLocator::isApplicationBundle(bundle)) {
        log("watchdog: not running from an app bundle (" + bundle.string() + "); cannot relaunch");
        return false;
    }
    const OpenOutcome outcome = open(bundle);
    if (!outcome.started) {
        log("watchdog: open failed: " + outcome.error);
        return false;
    }
    return outcome.succeeded;
}

} // namespace tavrin
