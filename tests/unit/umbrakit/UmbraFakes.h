#pragma once

#include "UmbraKit/ports/LidAngleHid.h"
#include "UmbraKit/ports/MainQueue.h"
#include "UmbraKit/ports/ModifierKeys.h"
#include "UmbraKit/ports/SystemLog.h"
#include "UmbraKit/ports/UptimeSource.h"
#include "UmbraKit/sensing/SerialQueue.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace umbra::testing {

// One scripted HID device. Reads answer with `rc`, the report bytes and `length`; `reads` counts them per session.
struct FakeHidDeviceState {
    HidReturn rc = kHidSuccess;
    std::array<std::uint8_t, 8> report{0x01, 0, 0, 0, 0, 0, 0, 0};
    std::size_t length = 8;
    bool opens = true; // an open of this device succeeds
    std::vector<int> readsBySession;
    std::vector<HidReportType> types;
    std::vector<std::uint32_t> ids;

    void setAngle(unsigned angle) {
        report[1] = static_cast<std::uint8_t>(angle & 0xFF);
        report[2] = static_cast<std::uint8_t>(angle >> 8);
    }
};

class FakeHid final : public LidAngleHid {
public:
    class Session final : public LidAngleHidDevice {
    public:
        Session(FakeHid& hid, std::shared_ptr<FakeHidDeviceState> dev, int id)
            : hid_(hid), dev_(std::move(dev)), id_(id) {}
        ~Session() override { ++hid_.closes; }
        HidReturn getReport(HidReportType type, std::uint32_t reportId, std::uint8_t* report,
                            std::size_t& length) override {
            dev_->types.push_back(type);
            dev_->ids.push_back(reportId);
            if (dev_->readsBySession.size() <= static_cast<std::size_t>(id_)) {
                dev_->readsBySession.resize(id_ + 1);
            }
            ++dev_->readsBySession[id_];
            if (dev_->rc != kHidSuccess) {
                return dev_->rc;
            }
            const std::size_t n = std::min({length, dev_->length, dev_->report.size()});
            std::memcpy(report, dev_->report.data(), n);
            length = dev_->length;
            return kHidSuccess;
        }
        int id() const { return id_; }

    private:
        FakeHid& hid_;
        std::shared_ptr<FakeHidDeviceState> dev_;
        int id_;
    };

    // Devices in the set's order; empty means none matches.
    std::vector<std::shared_ptr<FakeHidDeviceState>> devices{std::make_shared<FakeHidDeviceState>()};
    HidMatching lastMatching;
    int openAttempts = 0;
    int sessions = 0;
    int closes = 0;

    FakeHidDeviceState& device(std::size_t i = 0) { return *devices.at(i); }

    std::unique_ptr<LidAngleHidDevice> openFirstMatching(const HidMatching& matching) override {
        ++openAttempts;
        lastMatching = matching;
        if (devices.empty() || !devices.front()->opens) {
            return nullptr;
        }
        return std::make_unique<Session>(*this, devices.front(), sessions++);
    }
};

class FakeKeys final : public ModifierKeys {
public:
    std::atomic<bool> hid{false};
    std::atomic<bool> ses{false};
    void setOption(bool down) {
        hid = down;
        ses = down;
    }
    EventFlags flagsState(EventSourceState state) const override {
        const bool down = state == EventSourceState::hidSystem ? hid.load() : ses.load();
        return down ? (kEventFlagMaskAlternate | 0x100) : 0x100;
    }
};

class ManualUptime final : public UptimeSource {
public:
    std::atomic<double> now{1000.0};
    double systemUptime() const override { return now.load(); }
};

// Runs posted calls only when the test drains it.
class ManualMainQueue final : public MainQueue {
public:
    void post(std::function<void()> fn) override {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(fn));
    }
    std::size_t drain() {
        std::size_t n = 0;
        for (;;) {
            std::function<void()> fn;
            {
                std::lock_guard lock(mutex_);
                if (pending_.empty()) {
                    return n;
                }
                fn = std::move(pending_.front());
                pending_.pop_front();
            }
            fn();
            ++n;
        }
    }
    std::size_t pending() const {
        std::lock_guard lock(mutex_);
        return pending_.size();
    }

private:
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> pending_;
};

class RecordingSystemLog final : public SystemLog {
public:
    struct Entry {
        SystemLogLevel level;
        std::string category;
        std::string message;
    };
    void write(SystemLogLevel level, std::string_view category, std::string_view message) override {
        std::lock_guard lock(mutex_);
        entries_.push_back({level, std::string(category), std::string(message)});
    }
    std::vector<Entry> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

// A serial queue the test turns by hand: fire() is one timer event, runTasks() runs what was enqueued.
class ManualSerialQueue final : public SerialQueue {
public:
    void async(std::function<void()> task) override { tasks_.push_back(std::move(task)); }
    void startTimer(std::chrono::nanoseconds interval, std::chrono::nanoseconds leeway,
                    std::function<void()> handler) override {
        interval_ = interval;
        leeway_ = leeway;
        handler_ = std::move(handler);
        ++timerStarts_;
    }
    void cancelTimer() override { handler_ = nullptr; }
    // True while the test turns the queue, as a worker queue is current inside its own handlers and tasks.
    bool isCurrent() const override { return turning_ > 0; }

    bool timerActive() const { return static_cast<bool>(handler_); }
    void fire() {
        if (handler_) {
            auto h = handler_; // the handler may cancel itself
            ++turning_;
            h();
            --turning_;
        }
    }
    void runTasks() {
        while (!tasks_.empty()) {
            auto t = std::move(tasks_.front());
            tasks_.pop_front();
            ++turning_;
            t();
            --turning_;
        }
    }
    std::size_t pendingTasks() const { return tasks_.size(); }
    std::chrono::nanoseconds interval() const { return interval_; }
    std::chrono::nanoseconds leeway() const { return leeway_; }
    int timerStarts() const { return timerStarts_; }

private:
    std::function<void()> handler_;
    std::deque<std::function<void()>> tasks_;
    std::chrono::nanoseconds interval_{0};
    std::chrono::nanoseconds leeway_{0};
    int timerStarts_ = 0;
    int turning_ = 0;
};

} // namespace umbra::testing

namespace umbra::testing {

// Hands a ManualSerialQueue the test keeps to an owner that may be destroyed first. Like a dispatch source whose
// handler is already running, the handler survives the owner's cancel, so the test can fire it after the owner is
// gone. A cancel from inside the handler (a timer stopping itself) does reach the queue.
class ForwardingQueue final : public SerialQueue {
public:
    explicit ForwardingQueue(std::shared_ptr<ManualSerialQueue> target) : target_(std::move(target)) {}
    void async(std::function<void()> task) override { target_->async(std::move(task)); }
    void startTimer(std::chrono::nanoseconds interval, std::chrono::nanoseconds leeway,
                    std::function<void()> handler) override {
        target_->startTimer(interval, leeway, std::move(handler));
    }
    void cancelTimer() override {
        ++cancels;
        if (target_->isCurrent()) {
            target_->cancelTimer();
        }
    }
    bool isCurrent() const override { return target_->isCurrent(); }
    int cancels = 0;

private:
    std::shared_ptr<ManualSerialQueue> target_;
};

} // namespace umbra::testing
