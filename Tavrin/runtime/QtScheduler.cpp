/*
 * Runs callbacks from Qt timers and keeps two maps in step: Qt's timer id to the entry, and the
 * scheduler's own id to Qt's. Starting a timer fills both; cancelling it, or the firing of a
 * one-shot, clears both.
 */
#include "Tavrin/runtime/QtScheduler.h"

#include <QMetaObject>
#include <QTimerEvent>

#include <algorithm>

namespace tavrin {

QtScheduler::QtScheduler() = default;

QtScheduler::~QtScheduler() {
    for (const auto& [qtId, entry] : byQtId_) {
        killTimer(qtId);
    }
}

Scheduler::TimerId QtScheduler::after(std::chrono::microseconds delay, std::function<void()> fn) {
    return start(delay, false, std::move(fn));
}

Scheduler::TimerId QtScheduler::every(std::chrono::microseconds interval, std::function<void()> fn) {
    return start(interval, true, std::move(fn));
}

Scheduler::TimerId QtScheduler::start(std::chrono::microseconds delay, bool repeating, std::function<void()> fn) {
    // Qt timers count whole milliseconds; round up so a timer never fires early.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(std::max(delay, std::chrono::microseconds{0}));
    // Sub-second timers are the gesture's; they need precision. Long ones may coalesce.
    const Qt::TimerType type = ms < std::chrono::seconds{1} ? Qt::PreciseTimer : Qt::CoarseTimer;
    // A delay of 1500 microseconds has become 2 ms here, and a negative one 0.
    const int qtId = startTimer(ms, type);
    // Qt reports a timer it could not start as 0. That is passed on as the id, and since nextId_
    // starts at 1 it names no entry.
    if (qtId == 0) {
        return 0;
    }
    // Qt may reuse its ids once a timer is killed; a separate count keeps a stale id from
    // cancelling a newer timer.
    const TimerId id = nextId_++;
    byQtId_.emplace(qtId, Entry{id, repeating, std::move(fn)});
    qtIdById_.emplace(id, qtId);
    return id;
}

void QtScheduler::cancel(TimerId id) {
    const auto it = qtIdById_.find(id);
    if (it == qtIdById_.end()) {
        return;
    }
    killTimer(it->second);
    byQtId_.erase(it->second);
    qtIdById_.erase(it);
}

void QtScheduler::post(std::function<void()> fn) {
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

void QtScheduler::timerEvent(QTimerEvent* event) {
    const auto it = byQtId_.find(event->timerId());
    if (it == byQtId_.end()) {
        return;
    }
    if (it->second.repeating) {
        // Copy: the callback may cancel its own timer.
        auto fn = it->second.fn;
        fn();
        return;
    }
    // The callback is moved out and the bookkeeping finished before it runs, so it may start
    // timers or cancel its own id without touching an erased entry.
    auto fn = std::move(it->second.fn);
    killTimer(it->first);
    qtIdById_.erase(it->second.id);
    byQtId_.erase(it);
    fn();
}

} // namespace tavrin
