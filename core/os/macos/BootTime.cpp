#include "core/os/BootTime.h"

#include <sys/sysctl.h>
#include <sys/time.h>

namespace tavrin::os {

std::optional<std::chrono::system_clock::time_point> bootTime() {
    int name[2] = {CTL_KERN, KERN_BOOTTIME};
    timeval boot{};
    size_t size = sizeof boot;
    if (::sysctl(name, 2, &boot, &size, nullptr, 0) != 0 || boot.tv_sec < 1) {
        return std::nullopt;
    }
    return std::chrono::system_clock::time_point{std::chrono::seconds{boot.tv_sec}};
}

} // namespace tavrin::os
