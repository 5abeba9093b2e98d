#include "Tavrin/agent/BackgroundWorker.h"

namespace tavrin {

class ThreadWorker::Shared final : public WorkerContext {
public:
    bool pause(std::chrono::microseconds d) override {
        const std::stop_token token = stop.get_token();
        std::unique_lock lock(mutex);
        wake.wait_for(lock, token, d, [] { return false; });
        return !token.stop_requested();
    }
    bool stopping() const override { return stop.stop_requested(); }

    std::mutex mutex;
    std::condition_variable_any wake;
    std::stop_source stop;
    bool done = false;
    std::condition_variable_any finished;
};

ThreadWorker::ThreadWorker() : shared_(std::make_shared<Shared>()) {}

ThreadWorker::~ThreadWorker() {
    shared_->stop.request_stop();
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
        thread_.detach();
    }
}

void ThreadWorker::start(std::function<void(WorkerContext&)> task) {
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
