#pragma once

#include "Tavrin/ports/Clock.h"
#include "Tavrin/ports/Scheduler.h"

#include <chrono>
#include <functional>
#include <map>
#include <utility>

namespace tavrin::testing {

// A clock and a scheduler on one virtual timeline. advance() fires due timers in time order.
class VirtualTime final : public Clock, public Scheduler {
public:
    using us = std::chrono::microseconds;

    explicit VirtualTime(std::chrono::system_clock::time_point wallOrigin =
                             std::chrono::system_clock::time_point{std::chrono::seconds{1'800'000'000}})
        : wallOrigin_(wallOrigin) {}

    std::chrono::system_clock::time_point now() const override {
        return wallOrigin_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(now_);
    }
    us uptime() const override { return now_; }

    TimerId after(us delay, std::function<void()> fn) override { return add(delay, us{0}, std::move(fn)); }
    TimerId every(us interval, std::function<void()> fn) override { return add(interval, interval, std::move(fn)); }
    void cancel(TimerId id) override {
        for (auto it = queue_.begin(); it != queue_.end(); ++it) {
            if (it->second.id == id) {
                queue_.erase(it);
                return;
            }
        }
    }
    void post(std::function<void()> fn) override { add(us{0}, us{0}, std::move(fn)); }

    // Moves time forward by d, running every timer that falls due, in order, at its own time.
    void advance(us d) {
        const us end = now_ + d;
        while (!queue_.empty() && queue_.begin()->first.first <= end) {
            auto node = queue_.extract(queue_.begin());
            now_ = node.key().first;
            Entry e = std::move(node.mapped());
            if (e.interval.count() > 0) {
                queue_.emplace(Key{now_ + e.interval, seq_++}, Entry{e.id, e.interval, e.fn});
            }
            e.fn();
        }
        now_ = end;
    }
    template <class Rep, class Period> void advance(std::chrono::duration<Rep, Period> d) {
        advance(std::chrono::duration_cast<us>(d));
    }
    // Moves the wall clock alone, as a sleep or a clock change does; monotonic time and timers stay put.
    void shiftWallClock(std::chrono::system_clock::duration d) { wallOrigin_ += d; }
    // Runs everything due now (posted calls and zero-delay timers).
    void drain() { advance(us{0}); }

    std::size_t pendingTimers() const { return queue_.size(); }
    // Delay until the next timer fires, or -1 us when none.
    us nextDue() const { return queue_.empty() ? us{-1} : queue_.begin()->first.first - now_; }

private:
    using Key = std::pair<us, std::uint64_t>;
    struct Entry {
        TimerId id;
        us interval;
        std::function<void()> fn;
    };
    TimerId add(us delay, us interval, std::function<void()> fn) {
        const TimerId id = nextId_++;
        queue_.emplace(Key{now_ + delay, seq_++}, Entry{id, interval, std::move(fn)});
        return id;
    }

    std::chrono::system_clock::time_point wallOrigin_;
    us now_{0};
    std::uint64_t seq_ = 0;
    TimerId nextId_ = 1;
    std::map<Key, Entry> queue_;
};

} // namespace tavrin::testing
