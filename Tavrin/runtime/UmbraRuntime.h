#pragma once

#include "Tavrin/ports/Clock.h"

#include "UmbraKit/ports/MainQueue.h"
#include "UmbraKit/ports/SystemLog.h"
#include "UmbraKit/ports/UptimeSource.h"
#include "UmbraKit/sensing/LidProgressDriver.h"

#include <memory>

namespace tavrin {

// UmbraKit's runtime ports as the application hands them to the gesture driver.
struct UmbraRuntime {
    umbra::MainQueue& mainQueue;
    umbra::UptimeSource& uptime;
    umbra::SystemLog& systemLog;
    // Empty: each sampler gets a worker thread.
    umbra::LidProgressDriver::QueueFactory makeQueue = {};
};

// The one adaptation of UmbraKit's runtime to the application's: posts go to the Qt main thread, uptime is the
// application clock's monotonic time, and the sensor's system-log messages go to the system log the diagnostic
// log writes to, at their own levels. Built at the composition root; lives as long as the application controller.
class QtUmbraRuntime {
public:
    explicit QtUmbraRuntime(const Clock& clock);
    QtUmbraRuntime(const QtUmbraRuntime&) = delete;
    QtUmbraRuntime& operator=(const QtUmbraRuntime&) = delete;
    ~QtUmbraRuntime();

    UmbraRuntime ports();

private:
    class ClockUptime;
    class SharedSystemLog;

    std::unique_ptr<umbra::MainQueue> mainQueue_;
    std::unique_ptr<ClockUptime> uptime_;
    std::unique_ptr<SharedSystemLog> systemLog_;
};

} // namespace tavrin
