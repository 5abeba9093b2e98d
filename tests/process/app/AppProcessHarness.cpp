/*
 * Starts the real executables as child processes inside a temporary directory tree and lets tests
 * observe them through log, exit status and output. TestWorld supplies the paths and a hand-built
 * environment, ChildProcess runs something in the background, and TestWorld::sim runs tavrin-sim
 * to completion. Nothing is pushed to the tests: log waits and process waits both go through
 * waitUntil, which polls. State shared between processes lives in the world's files, so it
 * outlasts any one child and log counts add up over relaunches.
 */
#include "AppProcessHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tavrin::testing {

namespace {

std::string buildDir() {
    const char* dir = std::getenv("TAVRIN_BUILD_DIR");
    return dir != nullptr ? dir : ".";
}

// Keeps code at -1 for a signal death and signal at 0 for a normal exit, so tests can compare
// whole values: exit(0) gives {true, 0, 0}, SIGKILL gives {false, -1, SIGKILL}.
ExitStatus decode(int status) {
    ExitStatus s;
    if (WIFEXITED(status)) {
        s.exited = true;
        s.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        s.signal = WTERMSIG(status);
    }
    return s;
}

// The result points into the given strings, which must therefore outlive it and stay unmodified
// until execve has run. The closing nullptr is how execve finds the end of the list.
std::vector<char*> cStrings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) {
        out.push_back(s.data());
    }
    out.push_back(nullptr);
    return out;
}

} // namespace

std::string tavrinExecutable() {
    return buildDir() + "/Tavrin.app/Contents/MacOS/Tavrin";
}

std::string tavrinSimExecutable() {
    return buildDir() + "/bin/tavrin-sim";
}

// The predicate is tested before the deadline, so a zero timeout still evaluates it once;
// ChildProcess::running() depends on that.
bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (pred()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Only home and runtime are created. The data and sim directories stay absent, which lets a test
// prove that a process left no trace by checking that they do not exist.
TestWorld::TestWorld() {
    std::filesystem::create_directories(root_ / "home");
    std::filesystem::create_directories(root_ / "runtime");
    std::filesystem::permissions(root_ / "runtime", std::filesystem::perms::owner_all);
}

// Built from scratch rather than inherited, so the developer's own settings cannot leak in; LANG
// alone is passed through.
std::vector<std::string> TestWorld::environment(const std::vector<std::string>& extra) const {
    std::vector<std::string> env = {
        "HOME=" + (root_ / "home").string(),
        "XDG_DATA_HOME=" + (root_ / "data").string(),
        "XDG_RUNTIME_DIR=" + (root_ / "runtime").string(),
        "TAVRIN_SIM_DIR=" + simDirectory().string(),
        "TAVRIN_PLATFORM=sim",
        "QT_QPA_PLATFORM=offscreen",
        "PATH=/usr/bin:/bin",
        // No session bus unless a test brings one: with a DISPLAY and no bus address, libdbus would autolaunch a
        // session daemon per process that outlives the test and its X server.
        "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/tavrin-test-bus",
    };
    if (const char* lang = std::getenv("LANG")) {
        env.push_back(std::string("LANG=") + lang);
    }
    // An entry first removes the variable of the same name, then is added if it has a '='.
    // "TAVRIN_PLATFORM=macos" thus replaces the sim entry, while a bare "TAVRIN_PLATFORM" would
    // just unset it.
    for (const std::string& e : extra) {
        const std::string name = e.substr(0, e.find('='));
        std::erase_if(env, [&](const std::string& x) { return x.substr(0, x.find('=')) == name; });
        if (e.find('=') != std::string::npos) {
            env.push_back(e);
        }
    }
    return env;
}

// Reads the whole file anew on each call. Lines without the prefix are dropped, and a log that
// does not exist yet gives an empty list.
std::vector<std::string> TestWorld::logMessages() const {
    std::vector<std::string> out;
    std::ifstream in(logFile());
    std::string line;
    while (std::getline(in, line)) {
        const auto close = line.find("] ");
        if (!line.empty() && line.front() == '[' && close != std::string::npos) {
            out.push_back(line.substr(close + 2));
        }
    }
    return out;
}

// Compares whole messages, so "launch" does not count "launch ABORTED: ..." and "armed" does not
// count "disarmed".
int TestWorld::count(const std::string& message) const {
    const auto messages = logMessages();
    return static_cast<int>(std::count(messages.begin(), messages.end(), message));
}

// Counts from the start of the log, not from the time of the call: after a relaunch, times must
// include the earlier occurrences.
bool TestWorld::waitForLog(const std::string& message, int times, std::chrono::milliseconds timeout) const {
    return waitUntil([&] { return count(message) >= times; }, timeout);
}

TestWorld::SimResult TestWorld::sim(const std::vector<std::string>& args) const {
    int fds[2];
    if (::pipe(fds) != 0) {
        return {};
    }
    // Argument and environment arrays are built before the fork, leaving the child only system
    // calls to make before execve.
    std::vector<std::string> argv = {tavrinSimExecutable()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = environment();
    auto cargv = cStrings(argv);
    auto cenv = cStrings(env);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execve(cargv[0], cargv.data(), cenv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    SimResult result;
    char buffer[4096];
    ssize_t n;
    // The output is drained to end of file before waitpid; the other way round, a child with more
    // output than the pipe holds would block forever. An interrupted read is retried.
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) {
            result.out.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // 127 means execve failed in the child, -1 that a signal ended it.
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string TestWorld::simValue(const std::vector<std::string>& args) const {
    std::string out = sim(args).out;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) {
        out.pop_back();
    }
    return out;
}

ChildProcess::ChildProcess(const std::string& path, const std::vector<std::string>& args,
                           const std::vector<std::string>& env, const std::filesystem::path& output) {
    std::vector<std::string> argv = {path};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> envCopy = env;
    auto cargv = cStrings(argv);
    auto cenv = cStrings(envCopy);
    const std::string out = output.string();
    // Parent and child both call setpgid, so the group exists whichever of them runs first; the
    // destructor's kill(-pid_) needs it.
    pid_ = ::fork();
    if (pid_ == 0) {
        ::setpgid(0, 0);
        // Crash-signal tests kill on purpose; no core files.
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        // Append mode keeps the output of earlier launches that used the same file.
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::close(fd);
        }
        ::execve(cargv[0], cargv.data(), cenv.data());
        ::_exit(127);
    }
    ::setpgid(pid_, pid_);
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        ::kill(-pid_, SIGKILL);
        // A set status_ means the process has been reaped already, so there is nothing left to
        // wait for.
        if (!status_) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
}

// Reaches the process alone, not its group.
void ChildProcess::signal(int signo) const {
    ::kill(pid_, signo);
}

// A process can be reaped only once, so the first status is kept and returned by later calls.
std::optional<ExitStatus> ChildProcess::wait(std::chrono::milliseconds timeout) {
    if (status_) {
        return status_;
    }
    waitUntil(
        [&] {
            int status = 0;
            // WNOHANG makes waitpid return 0 while the child runs, which leaves the timeout to
            // waitUntil.
            const pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                status_ = decode(status);
                return true;
            }
            return false;
        },
        timeout);
    return status_;
}

// Not const because the single poll may reap the process and store its status.
bool ChildProcess::running() {
    return !wait(std::chrono::milliseconds(0)).has_value();
}

} // namespace tavrin::testing
