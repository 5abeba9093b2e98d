#include "core/os/DetachedSpawn.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tavrin::os {

namespace {

// posix_spawn attributes and file actions, released when the spawn is done.
class SpawnSettings {
public:
    SpawnSettings() {
        ::posix_spawnattr_init(&attr);
        sigset_t none;
        sigemptyset(&none);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int sig = 1; sig < NSIG; ++sig) {
            if (sig != SIGKILL && sig != SIGSTOP) {
                sigaddset(&defaults, sig);
            }
        }
        ::posix_spawnattr_setsigmask(&attr, &none);
        ::posix_spawnattr_setsigdefault(&attr, &defaults);
        short flags = POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
#ifdef POSIX_SPAWN_CLOEXEC_DEFAULT
        // Darwin closes every descriptor the file actions do not name.
        flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#endif
        ::posix_spawnattr_setflags(&attr, flags);

        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        ::posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
#ifndef POSIX_SPAWN_CLOEXEC_DEFAULT
        ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
#endif
        ::posix_spawn_file_actions_addchdir_np(&actions, "/");
    }
    ~SpawnSettings() {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attr);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    posix_spawnattr_t attr{};
    posix_spawn_file_actions_t actions{};
};

bool closeOnExecPipe(int fds[2]) {
#ifdef __APPLE__
    // Darwin has no pipe2: the flags follow at once, so only a fork by another thread in between inherits the pipe.
    if (::pipe(fds) != 0) {
        return false;
    }
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    return true;
#else
    return ::pipe2(fds, O_CLOEXEC) == 0;
#endif
}

std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (std::string& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

DetachedSpawnResult spawnDetached(const std::string& program, const std::vector<std::string>& arguments,
                                  const std::vector<std::string>& environment) {
    std::vector<std::string> args;
    args.reserve(arguments.size() + 1);
    args.push_back(program);
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env = environment;
    const std::vector<char*> argv = pointersTo(args);
    const std::vector<char*> envp = pointersTo(env);
    const SpawnSettings settings;

    // The intermediate child reports the spawn's result and the grandchild's pid through the pipe.
    int fds[2];
    if (!closeOnExecPipe(fds)) {
        return {0, errno};
    }
    const pid_t intermediate = ::fork();
    if (intermediate < 0) {
        const int error = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        return {0, error};
    }
    if (intermediate == 0) {
        ::close(fds[0]);
        pid_t child = 0;
        const int rc =
            ::posix_spawn(&child, program.c_str(), &settings.actions, &settings.attr, argv.data(), envp.data());
        const int message[2] = {rc, static_cast<int>(child)};
        [[maybe_unused]] const ssize_t n = ::write(fds[1], message, sizeof message);
        ::_exit(0);
    }
    ::close(fds[1]);
    int message[2] = {0, 0};
    ssize_t n = 0;
    do {
        n = ::read(fds[0], message, sizeof message);
    } while (n < 0 && errno == EINTR);
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(intermediate, &status, 0) < 0 && errno == EINTR) {
    }
    if (n != static_cast<ssize_t>(sizeof message)) {
        return {0, EIO};
    }
    if (message[0] != 0) {
        return {0, message[0]};
    }
    return {static_cast<pid_t>(message[1]), 0};
}

std::vector<std::string> environmentWithout(const std::vector<std::string>& names) {
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const std::string_view entry(*e);
        bool dropped = false;
        for (const std::string& name : names) {
            if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') {
                dropped = true;
                break;
            }
        }
        if (!dropped) {
            env.emplace_back(entry);
        }
    }
    return env;
}

} // namespace tavrin::os
