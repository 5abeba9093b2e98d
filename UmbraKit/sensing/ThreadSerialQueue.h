#pragma once

#include "UmbraKit/os/WakeWord.h"
#include "UmbraKit/sensing/SerialQueue.h"

#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace umbra {

// A SerialQueue on a worker thread of its own; between timer events the worker makes one absolute-deadline sleep, so
// an idle queue costs one wake-up and one system call per period and nothing else.
class ThreadSerialQueue final : public SerialQueue {
public:
    explicit ThreadSerialQueue(std::string label);
    ~ThreadSerialQueue() override;

    void async(std::function<void()> task) override;
    void startTimer(std::chrono::nanoseconds interval, std::chrono::nanoseconds leeway,
                    std::function<void()> handler) override;
    void cancelTimer() override;
    bool isCurrent() const override;

private:
    struct State;
    static void run(const std::shared_ptr<State>& state);
    static void sleep(State& state, std::unique_lock<std::mutex>& lock, os::WakeWord::Deadline deadline);

    // Shared with the worker so that a queue released from its own thread can let the worker finish on its own.
    std::shared_ptr<State> state_;
    std::thread thread_;
    std::thread::id workerId_;
};

} // namespace umbra
