#include "Tavrin/leases/RunningProcess.h"

#include "core/os/ProcessInfo.h"

namespace tavrin {

std::optional<std::string> runningProcessName(int pid) {
    if (!os::processExists(pid)) {
        return std::nullopt;
    }
    const std::optional<std::string> path = os::executablePath(pid);
    if (!path || path->empty()) {
        return "pid " + std::to_string(pid);
    }
    const std::size_t slash = path->find_last_of('/');
    return slash == std::string::npos ? *path : path->substr(slash + 1);
}

} // namespace tavrin
