#include "UmbraKit/sensing/LidAngleObserver.h"

#include "UmbraKit/sensing/ThreadSerialQueue.h"
#include "UmbraKit/sensing/WholeNumber.h"

#include <chrono>
#include <cmath>

namespace umbra {

namespace {
constexpr auto timerLeeway = std::chrono::milliseconds(2);
constexpr int freshReopenFailure = 2;
constexpr int freshReopenWindowTicks = 4;
constexpr int reportFailure = 10;
constexpr int reopenFailure = 30;
constexpr int inactiveFailure = 90;
} // namespace

std::shared_ptr<LidAngleObserver> LidAngleObserver::create(std::shared_ptr<LidAngleSensor> sensor, double hz,
                                                           SampleCallback onSample, Environment env,
                                                           std::unique_ptr<SerialQueue> queue) {
    // A zero, negative or non-finite rate, or one past what a timer can keep (a period under a microsecond), would
    // make a timer that never fires or one that spins.
    if (!sensor || !onSample || !std::isfinite(hz) || hz <= 0.0 || !std::isfinite(1.0 / hz) || 1.0 / hz < 1e-6) {
        return nullptr;
    }
    if (!queue) {
        queue = std::make_unique<ThreadSerialQueue>(queueLabel);
    }
    return std::shared_ptr<LidAngleObserver>(
        new LidAngleObserver(std::move(sensor), hz, std::move(onSample), env, std::move(queue)));
}

LidAngleObserver::LidAngleObserver(std::shared_ptr<LidAngleSensor> sensor, double hz, SampleCallback onSample,
                                   Environment env, std::unique_ptr<SerialQueue> queue)
    : sensor_(std::move(sensor)), onSample_(std::move(onSample)), env_(env), queue_(std::move(queue)),
      interval_(1.0 / hz), startTime_(env_.uptime.systemUptime()) {}

LidAngleObserver::~LidAngleObserver() {
    stop();
    queue_.reset(); // joins the worker (or lets it finish when released from a tick) before the fields go
}

void LidAngleObserver::start() {
    std::lock_guard lock(timerMutex_);
    if (timerRunning_) {
        return;
    }
    timerRunning_ = true;
    startTimerLocked();
}

void LidAngleObserver::startTimerLocked() {
    const auto period = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(interval_));
    queue_->startTimer(period, timerLeeway, [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->sampleTick();
        }
    });
}

void LidAngleObserver::stop() {
    {
        std::lock_guard lock(timerMutex_);
        if (!timerRunning_) {
            return;
        }
        timerRunning_ = false;
        asleep_ = false;
    }
    // Outside the lock: the cancel waits for a tick in flight, which may be about to go to sleep.
    queue_->cancelTimer();
}

void LidAngleObserver::wake() {
    std::lock_guard lock(timerMutex_);
    wakes_.fetch_add(1);
    if (asleep_ && timerRunning_) {
        asleep_ = false;
        startTimerLocked();
    }
}

// On the queue. A wake() since the tick began may have changed what the gate read, so the timer then runs on and
// the next tick asks again.
void LidAngleObserver::sleepUnlessWoken(std::uint64_t wakesSeen) {
    std::lock_guard lock(timerMutex_);
    if (!timerRunning_ || asleep_ || wakes_.load() != wakesSeen) {
        return;
    }
    asleep_ = true;
    queue_->cancelTimer(); // on the queue itself, so it does not wait
}

void LidAngleObserver::enqueue(std::function<void()> fn) {
    queue_->async(std::move(fn));
}

void LidAngleObserver::sendDiag(const std::string& text) const {
    if (diag_) {
        diag_(text);
    }
}

void LidAngleObserver::tryReopen(const std::string& prefix, const std::string& suffix) {
    const bool reopened = sensor_->reopen();
    if (diag_) {
        diag_(prefix + (reopened ? "succeeded" : "failed") + suffix);
    }
}

void LidAngleObserver::sampleTick() {
    const std::uint64_t wakesSeen = wakes_.load();
    const Gate gate = shouldSample_ ? shouldSample_() : Gate::sample;
    if (gate != Gate::sample) {
        if (wasSampling_) {
            consecutiveFailures_ = 0;
            reopenedThisStreak_ = false;
            freshReopenedThisStreak_ = false;
            wasSampling_ = false;
        }
        if (gate == Gate::sleep) {
            sleepUnlessWoken(wakesSeen);
        }
        return;
    }
    if (!wasSampling_) {
        wasSampling_ = true;
        ticksThisWindow_ = 0;
    }
    ++ticksThisWindow_;

    if (const auto reading = sensor_->read()) {
        if (consecutiveFailures_ >= reportFailure) {
            sendDiag("sensor: recovered after " + std::to_string(consecutiveFailures_) + " dead reads");
            if (consecutiveFailures_ >= inactiveFailure) {
                env_.systemLog.write(SystemLogLevel::info, logCategory, "lid-angle sensor recovered");
            }
        }
        consecutiveFailures_ = 0;
        reopenedThisStreak_ = false;
        freshReopenedThisStreak_ = false;
        onSample_(env_.uptime.systemUptime() - startTime_, static_cast<double>(*reading));
        return;
    }

    const int n = ++consecutiveFailures_;
    if (n == freshReopenFailure && ticksThisWindow_ <= freshReopenWindowTicks && !freshReopenedThisStreak_) {
        freshReopenedThisStreak_ = true;
        tryReopen("sensor: fresh-session reopen ", "");
    }
    if (n != reportFailure && n != reopenFailure && n != inactiveFailure) {
        return; // texts are built only at the milestones
    }
    const std::string ms = detail::wholeText(interval_ * n * 1000.0);
    if (n == inactiveFailure) {
        env_.systemLog.write(SystemLogLevel::error, logCategory,
                             "lid-angle sensor reads failing repeatedly; tilt gesture inactive");
        sendDiag("sensor: " + std::to_string(n) + " dead reads (~" + ms + "ms); tilt gesture inactive");
    } else if (n == reopenFailure) {
        if (!reopenedThisStreak_) {
            reopenedThisStreak_ = true;
            tryReopen("sensor: reopen ", " after " + std::to_string(n) + " dead reads");
        }
    } else {
        sendDiag("sensor: " + std::to_string(n) + " dead reads (~" + ms + "ms)");
    }
}

} // namespace umbra
