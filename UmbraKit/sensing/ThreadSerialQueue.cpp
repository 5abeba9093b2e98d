#include "UmbraKit/sensing/ThreadSerialQueue.h"

#include "UmbraKit/os/WakeWord.h"
#include "UmbraKit/os/WorkerThread.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace umbra {

using SteadyClock = std::chrono::steady_clock;

struct ThreadSerialQueue::State {
    std::string label;
    std::mutex mutex;
    // The worker sleeps on it without the mutex: tasks, timer changes and stop wake it.
    os::WakeWord wake;
    std::condition_variable timerIdle; // a timer handler returned
    std::deque<std::function<void()>> tasks;
    std::shared_ptr<std::function<void()>> handler;
    SteadyClock::time_point nextFire{};
    SteadyClock::duration interval{};
    std::chrono::nanoseconds leeway{-1};
    bool leewayChanged = false;
    bool handlerRunning = false;
    int cancelsWaiting = 0; // cancelTimer() calls waiting for the handler to return
    bool stopping = false;
};

ThreadSerialQueue::ThreadSerialQueue(std::string label) : state_(std::make_shared<State>()) {
    state_->label = std::move(label);
    thread_ = std::thread([state = state_] { run(state); });
    workerId_ = thread_.get_id();
}

ThreadSerialQueue::~ThreadSerialQueue() {
    std::shared_ptr<std::function<void()>> handler;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        handler.swap(state_->handler);
    }
    state_->wake.wake();
    if (isCurrent()) {
        thread_.detach(); // released from a task of its own: the worker finishes the queue after that task returns
    } else {
        thread_.join();
    }
}

void ThreadSerialQueue::async(std::function<void()> task) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping) {
            return;
        }
        state_->tasks.push_back(std::move(task));
    }
    state_->wake.wake();
}

void ThreadSerialQueue::startTimer(std::chrono::nanoseconds interval, std::chrono::nanoseconds leeway,
                                   std::function<void()> handler) {
    {
        std::lock_guard lock(state_->mutex);
        state_->handler = std::make_shared<std::function<void()>>(std::move(handler));
        state_->interval = std::chrono::duration_cast<SteadyClock::duration>(interval);
        state_->nextFire = SteadyClock::now();
        if (leeway != state_->leeway) {
            state_->leeway = leeway;
            state_->leewayChanged = true;
        }
    }
    state_->wake.wake();
}

void ThreadSerialQueue::cancelTimer() {
    std::shared_ptr<std::function<void()>> handler;
    std::unique_lock lock(state_->mutex);
    handler.swap(state_->handler);
    if (!isCurrent()) {
        ++state_->cancelsWaiting;
        state_->timerIdle.wait(lock, [this] { return !state_->handlerRunning; });
        --state_->cancelsWaiting;
    }
    lock.unlock();
    state_->wake.wake();
    // handler is released here, outside the lock
}

bool ThreadSerialQueue::isCurrent() const {
    return std::this_thread::get_id() == workerId_;
}

// One absolute-deadline sleep, without the mutex: a timed condition-variable wait would cost a second system call
// per period, as the mutex it takes back afterwards is marked contended.
void ThreadSerialQueue::sleep(State& state, std::unique_lock<std::mutex>& lock, os::WakeWord::Deadline deadline) {
    const std::uint32_t seen = state.wake.value();
    lock.unlock();
    state.wake.waitUntil(seen, deadline);
    lock.lock();
}

void ThreadSerialQueue::run(const std::shared_ptr<State>& state) {
    os::nameCurrentThread(state->label);
    std::unique_lock lock(state->mutex);
    // Tasks already queued still run after the queue is released; only the timer stops at once.
    while (!state->stopping || !state->tasks.empty()) {
        if (state->leewayChanged) {
            state->leewayChanged = false;
            os::applyTimerLeeway(state->leeway);
        }
        if (!state->tasks.empty()) {
            auto task = std::move(state->tasks.front());
            state->tasks.pop_front();
            lock.unlock();
            task();
            task = nullptr; // captures are released outside the lock
            lock.lock();
            continue;
        }
        if (state->stopping) {
            break;
        }
        if (!state->handler) {
            sleep(*state, lock, std::nullopt);
            continue;
        }
        const auto now = SteadyClock::now();
        if (now < state->nextFire) {
            sleep(*state, lock, state->nextFire);
            continue;
        }
        // Events missed while the handler overran are coalesced into one, keeping the phase.
        const auto interval = state->interval.count() > 0 ? state->interval : SteadyClock::duration{1};
        state->nextFire += interval * ((now - state->nextFire) / interval + 1);
        auto handler = state->handler;
        state->handlerRunning = true;
        lock.unlock();
        (*handler)();
        handler.reset();
        lock.lock();
        state->handlerRunning = false;
        if (state->cancelsWaiting > 0) {
            state->timerIdle.notify_all();
        }
    }
}

} // namespace umbra
