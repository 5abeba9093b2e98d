#include "core/os/FileTimes.h"

#include "core/os/StatTime.h"

namespace tavrin::os {

std::optional<std::chrono::system_clock::time_point> modificationTime(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        return std::nullopt;
    }
    const timespec mtime = modificationTimespec(st);
    using namespace std::chrono;
    const auto sinceEpoch = seconds(mtime.tv_sec) + nanoseconds(mtime.tv_nsec);
    return system_clock::time_point(duration_cast<system_clock::duration>(sinceEpoch));
}

} // namespace tavrin::os
