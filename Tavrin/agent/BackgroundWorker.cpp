#include "Tavrin/agent/BackgroundWorker.h"

namespace tavrin {

ThreadWorker::~ThreadWorker() {
    stop_.request_stop();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void ThreadWorker::start(std::function<void()> task) {
    if (thread_.joinable()) {
        return;
    }
    thread_ = std::thread(std::move(task));
}

bool ThreadWorker::pause(std::chrono::microseconds d) {
    const std::stop_token token = stop_.get_token();
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, token, d, [] { return false; });
    return !token.stop_requested();
}

} // namespace tavrin
