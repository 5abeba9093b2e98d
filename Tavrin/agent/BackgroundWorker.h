#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tavrin {

// What a task running on a worker may ask of it. Owned by the running task, so it stays valid for the task's whole
// life even when the worker that started it is gone.
class WorkerContext {
public:
    WorkerContext() = default;
    WorkerContext(const WorkerContext&) = delete;
    WorkerContext& operator=(const WorkerContext&) = delete;
    virtual ~WorkerContext() = default;

    // Blocks the task for d. False when the worker is shutting down and the task should return.
    virtual bool pause(std::chrono::microseconds d) = 0;
    // True once the worker is shutting down; checked after every call that may block.
    virtual bool stopping() const = 0;
};

// Where a long, blocking check runs.
class BackgroundWorker {
public:
    BackgroundWorker() = default;
    BackgroundWorker(const BackgroundWorker&) = delete;
    BackgroundWorker& operator=(const BackgroundWorker&) = delete;
    virtual ~BackgroundWorker() = default;

    // Runs task off the caller's thread (at most one task per worker).
    virtual void start(std::function<void(WorkerContext&)> task) = 0;
};

// A thread of its own. Destruction interrupts a pause and waits briefly for the task to return; a task stuck in a
// call that does not return (a tool that hangs) is left to finish on its own, so quitting never waits on it.
class ThreadWorker final : public BackgroundWorker {
public:
    static constexpr std::chrono::milliseconds joinGrace{2000};

    ThreadWorker();
    ~ThreadWorker() override;

    void start(std::function<void(WorkerContext&)> task) override;

private:
    class Shared;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

} // namespace tavrin
