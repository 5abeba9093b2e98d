// Appends numbered lines to the shared diagnostic log: log-writer <tag> <count> <padding> [--after-start-signal]
// [kill]. With --after-start-signal it first writes one byte to standard output and waits for end of file on
// standard input, so that a test can start several writers at once however late each process came up. With "kill"
// the process then dies by SIGKILL, with no chance to flush or close anything.
#include "core/DiagnosticLog.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

bool waitForStartSignal() {
    ssize_t n;
    do {
        n = ::write(STDOUT_FILENO, "r", 1);
    } while (n < 0 && errno == EINTR);
    if (n != 1) {
        return false;
    }
    char byte;
    do {
        n = ::read(STDIN_FILENO, &byte, 1);
    } while (n > 0 || (n < 0 && errno == EINTR));
    return n == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        return 2;
    }
    bool afterStartSignal = false;
    bool kill = false;
    for (int i = 4; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--after-start-signal") {
            afterStartSignal = true;
        } else if (option == "kill") {
            kill = true;
        } else {
            return 2;
        }
    }
    if (afterStartSignal && !waitForStartSignal()) {
        return 1;
    }
    const std::string tag = argv[1];
    const long count = std::strtol(argv[2], nullptr, 10);
    const std::string padding(static_cast<std::size_t>(std::strtol(argv[3], nullptr, 10)), '.');
    for (long i = 0; i < count; ++i) {
        tavrin::DiagnosticLog::log("writer " + tag + " line " + std::to_string(i) + " " + padding);
    }
    if (kill) {
        ::kill(::getpid(), SIGKILL);
    }
    return 0;
}
