#include "core/os/ProcessInfo.h"

#include <cerrno>
#include <csignal>
#include <string>
#include <unistd.h>

namespace tavrin::os {

bool processExists(pid_t pid) {
    if (pid <= 0) {
        return false; // 0 and negatives address process groups, not one process
    }
    return ::kill(pid, 0) == 0;
}

std::optional<std::string> executablePath(pid_t pid) {
    if (pid <= 0) {
        return std::nullopt;
    }
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    char buffer[4096] = {};
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
    if (n < 1) {
        return std::nullopt;
    }
    const std::string path(buffer, static_cast<std::size_t>(n));
    return path.substr(0, path.find('\0'));
}

} // namespace tavrin::os
