#pragma once

#include <functional>
#include <string>

namespace tavrin {

// A started request: the process that carries it out (a tool's pid, or our own when it is done in-process), or
// the error text when it could not be started (pid 0).
struct DisplaySleepStart {
    int pid = 0;
    std::string error;

    bool started() const { return pid > 0; }
};

// How a request ended: 0 when the display was turned off, else the mechanism's non-zero status.
struct DisplaySleepEnd {
    int status = 0;

    bool succeeded() const { return status == 0; }
};

// Turns the built-in display off now, leaving the machine awake. Main thread only.
class DisplaySleep {
public:
    DisplaySleep() = default;
    DisplaySleep(const DisplaySleep&) = delete;
    DisplaySleep& operator=(const DisplaySleep&) = delete;
    virtual ~DisplaySleep() = default;

    // How log lines name the request (for example "pmset displaysleepnow").
    virtual std::string name() const = 0;
    // Starts a request and returns at once; done runs later on the main thread, never inside the call and never
    // after this object is destroyed. A request that never ends only delays done. Start failure: no done.
    virtual DisplaySleepStart turnOff(std::function<void(const DisplaySleepEnd&)> done) = 0;
};

} // namespace tavrin
