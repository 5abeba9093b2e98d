#include "core/os/ProcessInfo.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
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
    std::string path(buffer, static_cast<std::size_t>(n));
    path.resize(std::min(path.size(), path.find('\0')));
    // The kernel marks an executable that was removed or replaced since exec (an update in place). The process still
    // runs what was started from that path, as other systems report it; a file really named so is left alone.
    constexpr std::string_view deletedMark = " (deleted)";
    if (path.ends_with(deletedMark) && ::access(path.c_str(), F_OK) != 0) {
        path.resize(path.size() - deletedMark.size());
    }
    return path;
}

std::optional<std::string> environmentValue(pid_t pid, std::string_view name) {
    if (pid <= 0 || name.empty() || name.find('=') != std::string_view::npos) {
        return std::nullopt; // no variable's name holds "="
    }
    std::ifstream file("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    const std::string environment((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::size_t start = 0;
    while (start < environment.size()) {
        const std::size_t end = std::min(environment.find('\0', start), environment.size());
        const std::string_view entry(environment.data() + start, end - start);
        if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') {
            return std::string(entry.substr(name.size() + 1));
        }
        start = end + 1;
    }
    return std::nullopt;
}

} // namespace tavrin::os
