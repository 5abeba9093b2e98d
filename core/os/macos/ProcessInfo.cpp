#include "core/os/ProcessInfo.h"

#include <csignal>
#include <libproc.h>
#include <sys/param.h>

namespace tavrin::os {

bool processExists(pid_t pid) {
    return pid > 0 && ::kill(pid, 0) == 0;
}

std::optional<std::string> executablePath(pid_t pid) {
    if (pid <= 0) {
        return std::nullopt;
    }
    char buffer[4096] = {};
    if (::proc_pidpath(pid, buffer, sizeof buffer) < 1) {
        return std::nullopt;
    }
    return std::string(buffer);
}

// Only the Linux back end compares environments (its watchdog has no service manager to name its owner); here the
// answer is "cannot tell".
std::optional<std::string> environmentValue(pid_t, std::string_view) {
    return std::nullopt;
}

} // namespace tavrin::os
