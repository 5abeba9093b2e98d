#pragma once

#include <functional>
#include <memory>
#include <string>

namespace tavrin {

// The far end of an arm lease bound to whoever asked for it (a tavrinctl run over the session bus, a tavrin-sim run
// over its channel): it says when its task finished or when it went away, and it can be told that its lease ended.
// Main thread only.
class LeaseCaller {
public:
    struct Events {
        // The caller's task exited with this status (128 + n after signal n).
        std::function<void(int status)> finished;
        // The caller went away without saying (its connection closed, its process died).
        std::function<void()> gone;
    };

    LeaseCaller() = default;
    LeaseCaller(const LeaseCaller&) = delete;
    LeaseCaller& operator=(const LeaseCaller&) = delete;
    virtual ~LeaseCaller() = default;

    // Who asked, for log lines: "tavrinctl (pid 4200)".
    virtual std::string name() const = 0;
    // Starts delivering: at most one event, once, on a later turn of the main thread; never after destruction.
    virtual void watch(Events events) = 0;
    // Tells the caller that its lease ended for another reason (a disarm, a quit); harmless when it has gone.
    virtual void ended(const std::string& reason) = 0;
};

// What an arm lease is asked to last for, as the caller wrote it; the application reads and checks it.
struct LeaseRequest {
    enum class Kind {
        forDuration, // value: "90m"
        untilTime,   // value: "18:30"
        process,     // value: "1234", until that process exits
        caller,      // until caller says its task finished or goes away; task and pid name the task, if any
    };
    Kind kind = Kind::forDuration;
    std::string value;
    std::string task;
    int pid = 0;
    std::unique_ptr<LeaseCaller> caller;
};

} // namespace tavrin
