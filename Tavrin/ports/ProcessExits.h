#pragma once

#include <functional>
#include <memory>

namespace tavrin {

// Tells the main thread when a process of the machine (not necessarily our child) has exited, without polling.
class ProcessExits {
public:
    // One watch; destroying it cancels the notification.
    class Watch {
    public:
        Watch() = default;
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;
        virtual ~Watch() = default;
    };

    ProcessExits() = default;
    ProcessExits(const ProcessExits&) = delete;
    ProcessExits& operator=(const ProcessExits&) = delete;
    virtual ~ProcessExits() = default;

    // Main thread. onExit runs once on the main thread after pid has exited (at once, on a later turn, when it no
    // longer exists); never after the watch is destroyed. Null when the process cannot be watched.
    virtual std::unique_ptr<Watch> watch(int pid, std::function<void()> onExit) = 0;
};

} // namespace tavrin
