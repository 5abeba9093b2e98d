/*
 * Runs a private Xvfb process for the lifetime of an object, and runs shell commands for tests.
 * The constructor finds the binary, forks, and blocks on a pipe until the server has reported its
 * display number; the destructor ends and reaps the child. Startup failures checked here do not
 * throw: they leave display_ empty and a text in error_.
 */
#include "ui/XvfbServer.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavrin::testing {

namespace {

// Polls with WNOHANG every 10 ms so that the wait can be bounded. ECHILD counts as reaped, because
// then there is no such child left to collect. The body runs at least once, even with a zero
// limit.
bool reaped(pid_t pid, std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    do {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

} // namespace

std::optional<std::string> XvfbServer::executable() {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        // A missing colon gives npos, which min turns into the end of the string. For "/a:/b" the
        // entries are [0,2) and [3,5), then start is 6 and the loop ends.
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, end - start)) / "Xvfb";
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
        start = end + 1;
    }
    return std::nullopt;
}

XvfbServer::XvfbServer(const std::string& size, bool whiteRoot) {
    const std::optional<std::string> xvfb = executable();
    if (!xvfb) {
        error_ = "Xvfb not found on PATH";
        return;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error_ = "pipe failed";
        return;
    }
    // Xvfb writes the display number it took to this descriptor once it accepts connections.
    const std::string fd = std::to_string(fds[1]);
    const std::string screen = size + "x24";
    pid_ = ::fork();
    // The child clears close-on-exec on the write end so that it survives into Xvfb. The parent
    // closes its own copy, so a server that dies early shows up as end of file instead of a silent
    // wait.
    if (pid_ == 0) {
        ::fcntl(fds[1], F_SETFD, 0);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl(xvfb->c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                whiteRoot ? "-wr" : "-br", "-noreset", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    if (pid_ < 0) {
        ::close(fds[0]);
        error_ = "fork failed";
        return;
    }
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (number.empty() || number.back() != '\n') {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fds[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        char c = 0;
        const ssize_t n = ::read(fds[0], &c, 1);
        if (n <= 0) {
            break; // the server exited before it took a display
        }
        number.push_back(c);
    }
    ::close(fds[0]);
    // An accepted answer is at least one character and the newline: "99\n" becomes ":99". After a
    // failure here pid_ stays set, so the destructor still stops the child.
    if (number.size() < 2 || number.back() != '\n') {
        error_ = "Xvfb did not start";
        return;
    }
    number.pop_back();
    display_ = ":" + number;
    // A test process that talks to this server itself must not autolaunch a session bus that would outlive it.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tavrin-test-bus", 0);
}

XvfbServer::~XvfbServer() {
    if (pid_ <= 0) {
        return;
    }
    ::kill(pid_, SIGTERM);
    if (!reaped(pid_, std::chrono::seconds(5))) {
        ::kill(pid_, SIGKILL);
        reaped(pid_, std::chrono::seconds(5));
    }
}

CommandResult runCommand(const std::string& commandLine) {
    CommandResult result;
    FILE* pipe = ::popen((commandLine + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        result.out.append(buffer, n);
    }
    const int status = ::pclose(pipe);
    // A command ended by a signal has no exit code and reports -1, the same as one whose pipe
    // could not be opened.
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace tavrin::testing
