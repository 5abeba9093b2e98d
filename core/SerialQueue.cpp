/*
 * Runs submitted items on one worker thread, in order. runSync queues a wrapper around the work
 * and blocks until it signals completion; the mutex guards the queue and the stop flag.
 * Destruction lets the worker drain the queue before joining it.
 */
#include "core/SerialQueue.h"

#include "core/os/ThreadName.h"

namespace tavrin {

// The worker is the last member declared, so the mutex, queue and flag exist before run starts
// using them.
SerialQueue::SerialQueue(std::string label) : label_(std::move(label)), worker_([this] { run(); }) {}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

void SerialQueue::runSync(const std::function<void()>& work) {
    if (isCurrent()) {
        work();
        return;
    }
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool done = false;
    {
        std::lock_guard lock(mutex_);
        // Capturing locals by reference works because runSync does not return until done is set.
        items_.emplace_back([&] {
            work();
            std::lock_guard doneLock(doneMutex);
            done = true;
            // Notified while doneMutex is held; otherwise the waiter could return and destroy
            // doneSignal first.
            doneSignal.notify_one();
        });
    }
    wake_.notify_one();
    std::unique_lock doneLock(doneMutex);
    doneSignal.wait(doneLock, [&] { return done; });
}

void SerialQueue::run() {
    // Thread names are limited to 15 characters; the tail of the label is the telling part.
    const std::string name = label_.size() > 15 ? label_.substr(label_.size() - 15) : label_;
    os::nameCurrentThread(name);
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !items_.empty(); });
        if (items_.empty()) {
            return; // stopping, and everything submitted has run
        }
        std::function<void()> item = std::move(items_.front());
        items_.pop_front();
        // Unlocked while the item runs, so other threads can queue work meanwhile.
        lock.unlock();
        item();
        lock.lock();
    }
}

} // namespace tavrin
