#pragma once

#include <cstdint>
#include <string_view>

namespace umbra {

enum class SystemLogLevel : std::uint8_t { info, error };

// The unified system log under the application's subsystem; the sink adds the subsystem. Callable from any thread.
class SystemLog {
public:
    SystemLog() = default;
    SystemLog(const SystemLog&) = delete;
    SystemLog& operator=(const SystemLog&) = delete;
    virtual ~SystemLog() = default;

    virtual void write(SystemLogLevel level, std::string_view category, std::string_view message) = 0;
};

} // namespace umbra
