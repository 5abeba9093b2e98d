#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace tavrin {

// Where a long, blocking check runs, and how it pauses. The owner of a worker outlives the task it started.
class BackgroundWorker {
public:
    BackgroundWorker() = default;
    BackgroundWorker(const BackgroundWorker&) = delete;
    BackgroundWorker& operator=(const BackgroundWorker&) = delete;
    virtual ~BackgroundWorker() = default;

    // Runs task off the caller's thread (at most one task per worker).
    virtual void start(std::function<void()> task) = 0;
    // Called by the task: blocks it for d. False when the worker is shutting down and the task should return.
    virtual bool pause(std::chrono::microseconds d) = 0;
};

// A thread of its own. Destruction interrupts a pause and joins, so the task never outlives what it uses; a tool run
// in progress is waited for.
class ThreadWorker final : public BackgroundWorker {
public:
    ThreadWorker() = default;
    ~ThreadWorker() override;

    void start(std::function<void()> task) override;
    bool pause(std::chrono::microseconds d) override;

private:
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::stop_source stop_;
    std::thread thread_;
};

} // namespace tavrin
