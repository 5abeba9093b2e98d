#include "core/os/BootTime.h"

#include <fstream>
#include <limits>
#include <string>

namespace tavrin::os {

std::optional<std::chrono::system_clock::time_point> bootTime() {
    std::ifstream stat("/proc/stat");
    std::string key;
    while (stat >> key) {
        if (key == "btime") {
            long long seconds = 0;
            if (!(stat >> seconds) || seconds < 1) {
                return std::nullopt;
            }
            return std::chrono::system_clock::time_point{std::chrono::seconds{seconds}};
        }
        stat.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return std::nullopt;
}

} // namespace tavrin::os
