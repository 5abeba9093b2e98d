/*
 * Fits the application's clock and system log to the interfaces UmbraKit expects and lends them
 * out beside a Qt main queue. QtUmbraRuntime owns all three adapters and ports() returns
 * references to them, so it must outlive whoever uses the result.
 */
#include "Tavrin/runtime/UmbraRuntime.h"

#include "core/os/SystemLog.h"

#include "UmbraKit/sensing/QtMainQueue.h"

#include <chrono>

namespace tavrin {

// Seconds of the application clock's monotonic time; the clock must be callable from the sampling thread.
class QtUmbraRuntime::ClockUptime final : public umbra::UptimeSource {
public:
    explicit ClockUptime(const Clock& clock) : clock_(clock) {}
    // The floating-point duration keeps the fraction: 2500000 microseconds give 2.5.
    double systemUptime() const override { return std::chrono::duration<double>(clock_.uptime()).count(); }

private:
    const Clock& clock_;
};

class QtUmbraRuntime::SharedSystemLog final : public umbra::SystemLog {
public:
    void write(umbra::SystemLogLevel level, std::string_view category, std::string_view message) override {
        // Errors stay errors; every other level is written as info.
        os::systemLog(category, message,
                      level == umbra::SystemLogLevel::error ? os::SystemLogLevel::error : os::SystemLogLevel::info);
    }
};

QtUmbraRuntime::QtUmbraRuntime(const Clock& clock)
    : mainQueue_(std::make_unique<umbra::QtMainQueue>()), uptime_(std::make_unique<ClockUptime>(clock)),
      systemLog_(std::make_unique<SharedSystemLog>()) {}

QtUmbraRuntime::~QtUmbraRuntime() = default;

UmbraRuntime QtUmbraRuntime::ports() {
    return UmbraRuntime{*mainQueue_, *uptime_, *systemLog_, {}};
}

} // namespace tavrin
