#include "Tavrin/leases/RunningProcess.h"

#include "core/os/ProcessInfo.h"

#include <cerrno>
#include <csignal>

namespace tavrin {

namespace {

// Another user's process runs too: waiting for a system update to finish is a lease like any other.
bool runs(int pid) {
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

} // namespace

std::optional<std::string> runningProcessName(int pid) {
    if (!runs(pid)) {
        return std::nullopt;
    }
    const std::optional<std::string> path = os::executablePath(pid);
    if (!path || path->empty()) {
        return std::string(); // running, under a name we may not read
    }
    const std::size_t slash = path->find_last_of('/');
    return slash == std::string::npos ? *path : path->substr(slash + 1);
}

} // namespace tavrin
