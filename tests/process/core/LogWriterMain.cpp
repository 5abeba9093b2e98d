// Appends numbered lines to the shared diagnostic log: log-writer <tag> <count> <padding> [kill]. With "kill" the
// process then dies by SIGKILL, with no chance to flush or close anything.
#include "core/DiagnosticLog.h"

#include <csignal>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 4 && !(argc == 5 && std::string(argv[4]) == "kill")) {
        return 2;
    }
    const std::string tag = argv[1];
    const long count = std::strtol(argv[2], nullptr, 10);
    const std::string padding(static_cast<std::size_t>(std::strtol(argv[3], nullptr, 10)), '.');
    for (long i = 0; i < count; ++i) {
        tavrin::DiagnosticLog::log("writer " + tag + " line " + std::to_string(i) + " " + padding);
    }
    if (argc == 5) {
        ::kill(::getpid(), SIGKILL);
    }
    return 0;
}
