// A stand-in for the application, built as "Tavrin" inside a test bundle. It appends its pid to
// $TAVRIN_TESTAPP_DIR/launches and then behaves as the line of $TAVRIN_TESTAPP_DIR/modes for its launch number says
// (the last line repeats):
//   run    write the pid file, wait for SIGTERM, then remove the pid file and exit 0 (a clean quit)
//   crash  write the pid file and exit 3 at once, leaving it behind
//   nopid  exit 3 without writing the pid file
// Like the application, it exits at once with status 0 when TAVRIN_WATCHDOG is "1".
#include "core/PidFile.h"
#include "core/os/ProcessInfo.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::string> lines(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) {
            out.push_back(line);
        }
    }
    return out;
}

// Appends our pid under a lock and returns our launch number, counted from 1.
std::size_t recordLaunch(const std::string& dir) {
    const std::string path = dir + "/launches";
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::_Exit(9);
    }
    ::flock(fd, LOCK_EX);
    const std::string line = std::to_string(::getpid()) + "\n";
    if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        std::_Exit(9);
    }
    const std::size_t n = lines(path).size();
    ::flock(fd, LOCK_UN);
    ::close(fd);
    return n;
}

} // namespace

int main() {
    const char* marker = std::getenv("TAVRIN_WATCHDOG");
    if (marker && std::string(marker) == "1") {
        return 0;
    }
    const char* dir = std::getenv("TAVRIN_TESTAPP_DIR");
    if (!dir) {
        return 2;
    }
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &term, nullptr);

    const std::size_t launch = recordLaunch(dir);
    const std::vector<std::string> modes = lines(std::string(dir) + "/modes");
    const std::string mode = modes.empty() ? "run" : modes[std::min(launch, modes.size()) - 1];

    if (mode == "nopid") {
        return 3;
    }
    tavrin::PidFile::write(::getpid(), tavrin::os::executablePath(::getpid()).value_or(""));
    if (mode == "crash") {
        return 3;
    }
    int sig = 0;
    ::sigwait(&term, &sig);
    tavrin::PidFile::remove();
    return 0;
}
