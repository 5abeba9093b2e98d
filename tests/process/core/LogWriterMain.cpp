// Appends numbered lines to the shared diagnostic log: log-writer <tag> <count> <padding>.
#include "core/DiagnosticLog.h"

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        return 2;
    }
    const std::string tag = argv[1];
    const long count = std::strtol(argv[2], nullptr, 10);
    const std::string padding(static_cast<std::size_t>(std::strtol(argv[3], nullptr, 10)), '.');
    for (long i = 0; i < count; ++i) {
        tavrin::DiagnosticLog::log("writer " + tag + " line " + std::to_string(i) + " " + padding);
    }
    return 0;
}
