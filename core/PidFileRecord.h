#pragma once

#include <cstdint>
#include <string>

namespace tavrin {

// The parsed pid file: which application instance announced itself, and its executable.
struct PidFileRecord {
    std::int32_t pid = 0;       // at least 1 in every parsed record
    std::string executablePath; // absolute, or empty when the writer had none

    bool operator==(const PidFileRecord&) const = default;
};

} // namespace tavrin
