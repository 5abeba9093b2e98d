#pragma once

#include <cmath>
#include <cstdint>
#include <string>

namespace umbra::detail {

// Truncates a value for a diagnostic text. Values a hair below a whole number through floating-point noise (3000 ms
// computed as 2999.9999999) count as that whole number; non-finite values print as 0 rather than overflow.
inline std::int64_t wholeNumber(double value) {
    if (!std::isfinite(value)) {
        return 0;
    }
    constexpr double noise = 1e-6;
    const double t = std::trunc(value + (value >= 0 ? noise : -noise));
    constexpr double limit = 9.0e18;
    if (t >= limit) {
        return static_cast<std::int64_t>(limit);
    }
    if (t <= -limit) {
        return static_cast<std::int64_t>(-limit);
    }
    return static_cast<std::int64_t>(t);
}

inline std::string wholeText(double value) {
    return std::to_string(wholeNumber(value));
}

} // namespace umbra::detail
