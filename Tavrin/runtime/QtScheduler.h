#pragma once

#include "Tavrin/ports/Scheduler.h"

#include <QObject>

#include <unordered_map>

namespace tavrin {

// Timers and deferred calls on the Qt event loop of the thread that created it (the main thread).
// post() may be called from any thread; the other calls belong to the owning thread.
class QtScheduler final : public QObject, public Scheduler {
public:
    QtScheduler();
    ~QtScheduler() override;

    TimerId after(std::chrono::microseconds delay, std::function<void()> fn) override;
    TimerId every(std::chrono::microseconds interval, std::function<void()> fn) override;
    void cancel(TimerId id) override;
    void post(std::function<void()> fn) override;

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    struct Entry {
        TimerId id;
        bool repeating;
        std::function<void()> fn;
    };
    TimerId start(std::chrono::microseconds delay, bool repeating, std::function<void()> fn);

    TimerId nextId_ = 1;
    std::unordered_map<int, Entry> byQtId_;
    std::unordered_map<TimerId, int> qtIdById_;
};

} // namespace tavrin
