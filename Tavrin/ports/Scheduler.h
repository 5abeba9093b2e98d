#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>

namespace tavrin {

// One-shot and repeating timers and deferred calls on the main thread. Production uses QTimer; tests use virtual time.
class Scheduler {
public:
    using TimerId = std::uint64_t;

    Scheduler() = default;
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;
    virtual ~Scheduler() = default;

    // Runs fn once after delay. Returns a non-zero id for cancel().
    virtual TimerId after(std::chrono::microseconds delay, std::function<void()> fn) = 0;
    // Runs fn every interval until cancelled.
    virtual TimerId every(std::chrono::microseconds interval, std::function<void()> fn) = 0;
    // Cancelling an unknown or already fired one-shot id is harmless.
    virtual void cancel(TimerId id) = 0;
    // Runs fn on a later turn of the main queue.
    virtual void post(std::function<void()> fn) = 0;
};

// Owns one timer of a Scheduler and cancels it when destroyed or reset. The scheduler must outlive it.
class Timer {
public:
    Timer() = default;
    Timer(Scheduler& scheduler, Scheduler::TimerId id) : scheduler_(&scheduler), id_(id) {}
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    Timer(Timer&& other) noexcept : scheduler_(other.scheduler_), id_(std::exchange(other.id_, 0)) {}
    Timer& operator=(Timer&& other) noexcept {
        if (this != &other) {
            reset();
            scheduler_ = other.scheduler_;
            id_ = std::exchange(other.id_, 0);
        }
        return *this;
    }
    ~Timer() { reset(); }

    void reset() {
        if (id_ != 0 && scheduler_ != nullptr) {
            scheduler_->cancel(id_);
        }
        id_ = 0;
    }
    bool active() const { return id_ != 0; }
    // Forget the id without cancelling (a one-shot that has fired).
    void release() { id_ = 0; }

private:
    Scheduler* scheduler_ = nullptr;
    Scheduler::TimerId id_ = 0;
};

} // namespace tavrin
