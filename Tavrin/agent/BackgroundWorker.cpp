/*
 * Runs one task on a thread of its own and ends it without blocking the owner for long. The owner
 * and the thread share a reference-counted block with the stop and done flags; the destructor sets
 * stop, waits up to joinGrace for done, then joins or detaches.
 */
#include "Tavrin/agent/BackgroundWorker.h"

#include <atomic>

namespace tavrin {

class ThreadWorker::Shared final : public WorkerContext {
public:
    bool pause(std::chrono::microseconds d) override {
        std::unique_lock lock(mutex);
        // wait_for returns the predicate's value, so a full pause gives true, while a stop, even
        // one set before the call, gives false at once.
        return !wake.wait_for(lock, d, [this] { return stop.load(); });
    }
    bool stopping() const override { return stop.load(); }

    void requestStop() {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        wake.notify_all();
    }

    std::mutex mutex;
    std::condition_variable wake;
    // Set under the mutex, so a pause cannot miss it; read without it by stopping().
    std::atomic<bool> stop{false};
    bool done = false;
    std::condition_variable finished;
};

ThreadWorker::ThreadWorker() : shared_(std::make_shared<Shared>()) {}

ThreadWorker::~ThreadWorker() {
    shared_->requestStop();
    if (!thread_.joinable()) {
        return;
    }
    bool done = false;
    {
        std::unique_lock lock(shared_->mutex);
        done = shared_->finished.wait_for(lock, joinGrace, [this] { return shared_->done; });
    }
    if (done) {
        thread_.join();
    } else {
        // A std::thread destroyed while joinable terminates the process. The detached thread can
        // still use the mutex and flags, because its lambda holds its own reference to Shared.
        thread_.detach();
    }
}

void ThreadWorker::start(std::function<void(WorkerContext&)> task) {
    // A thread stays joinable after its task has returned, so a second start is ignored even then.
    if (thread_.joinable()) {
        return;
    }
    thread_ = std::thread([shared = shared_, task = std::move(task)] {
        task(*shared);
        std::lock_guard lock(shared->mutex);
        shared->done = true;
        shared->finished.notify_all();
    });
}

} // namespace tavrin
