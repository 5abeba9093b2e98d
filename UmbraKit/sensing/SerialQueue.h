#pragma once

#include <chrono>
#include <functional>

namespace umbra {

// A serial queue with at most one periodic timer: tasks and timer events run one at a time, in order, on one thread.
class SerialQueue {
public:
    SerialQueue() = default;
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;
    // Cancels the timer; tasks already queued still run. Waits for them unless called on the queue.
    virtual ~SerialQueue() = default;

    // Runs task asynchronously on the queue.
    virtual void async(std::function<void()> task) = 0;

    // Fires handler at once and then every interval until cancelTimer(). Replaces an earlier timer.
    virtual void startTimer(std::chrono::nanoseconds interval, std::chrono::nanoseconds leeway,
                            std::function<void()> handler) = 0;

    // After it returns the handler never runs again. Waits for a handler in flight unless called on the queue, so
    // that a caller on another thread may release what the handler touches. Harmless without a timer.
    virtual void cancelTimer() = 0;

    // Whether the caller is running on this queue.
    virtual bool isCurrent() const = 0;
};

} // namespace umbra
