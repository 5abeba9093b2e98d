#pragma once

namespace umbra {

// System uptime in seconds: the time base of the sampling path. Must be callable from any thread.
class UptimeSource {
public:
    UptimeSource() = default;
    UptimeSource(const UptimeSource&) = delete;
    UptimeSource& operator=(const UptimeSource&) = delete;
    virtual ~UptimeSource() = default;

    virtual double systemUptime() const = 0;
};

} // namespace umbra
