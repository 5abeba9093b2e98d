#pragma once

#include "UmbraKit/ports/SystemLog.h"
#include "UmbraKit/ports/UptimeSource.h"
#include "UmbraKit/sensing/LidAngleSensor.h"
#include "UmbraKit/sensing/SerialQueue.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace umbra {

// Polls a LidAngleSensor at a fixed rate on a serial queue of its own and hands every good reading, stamped with the
// seconds since creation, to onSample. Looks after the sensor's health: counts failed reads, reopens the session at
// set points of a failure streak and reports through diag and the system log. Never gives up until stop().
// Its gate may put the timer to sleep while no reading could matter; wake() starts it again.
class LidAngleObserver : public std::enable_shared_from_this<LidAngleObserver> {
public:
    using SampleCallback = std::function<void(double elapsedSeconds, double angleDegrees)>;
    using DiagCallback = std::function<void(const std::string&)>;
    // What the gate decides for one tick: read the sensor, skip this tick, or skip it and stop the timer until
    // wake(), so that an observer nobody needs costs no wake-ups.
    enum class Gate { sample, skip, sleep };
    using GateCallback = std::function<Gate()>;

    static constexpr const char* queueLabel = "tavrin.lid-angle-observer";
    static constexpr const char* logCategory = "lid-angle";

    struct Environment {
        UptimeSource& uptime;
        SystemLog& systemLog;
    };

    // Null when hz is not a positive finite rate or a part is missing. Without a queue, one with a worker thread is
    // made. The environment must outlive the observer.
    static std::shared_ptr<LidAngleObserver> create(std::shared_ptr<LidAngleSensor> sensor, double hz,
                                                    SampleCallback onSample, Environment env,
                                                    std::unique_ptr<SerialQueue> queue = nullptr);

    LidAngleObserver(const LidAngleObserver&) = delete;
    LidAngleObserver& operator=(const LidAngleObserver&) = delete;
    ~LidAngleObserver();

    // Set before start(); called on the queue.
    void setDiag(DiagCallback diag) { diag_ = std::move(diag); }
    void setShouldSample(GateCallback gate) { shouldSample_ = std::move(gate); }

    // First tick at once, then every 1/hz. The tick holds the observer weakly. Called once per observer.
    void start();
    // Cancels the timer. When it returns no tick runs again (it waits for one in flight unless called on the queue).
    void stop();
    // From any thread: a timer put to sleep by the gate fires again at once and then every 1/hz. Call it after
    // changing what the gate reads; a tick that read the old state does not go to sleep then.
    void wake();
    // Runs fn asynchronously on the queue, serialised with the ticks.
    void enqueue(std::function<void()> fn);

    double interval() const { return interval_; }

private:
    LidAngleObserver(std::shared_ptr<LidAngleSensor> sensor, double hz, SampleCallback onSample, Environment env,
                     std::unique_ptr<SerialQueue> queue);

    void sampleTick();
    void sleepUnlessWoken(std::uint64_t wakesSeen);
    void startTimerLocked();
    void sendDiag(const std::string& text) const;
    void tryReopen(const std::string& prefix, const std::string& suffix);

    std::shared_ptr<LidAngleSensor> sensor_;
    SampleCallback onSample_;
    Environment env_;
    std::unique_ptr<SerialQueue> queue_;
    double interval_;
    double startTime_;
    // The timer's state, shared by the owner's thread (start, stop, wake) and the queue (sleep).
    std::mutex timerMutex_;
    bool timerRunning_ = false; // between start() and stop()
    bool asleep_ = false;       // the gate stopped the timer until wake()
    std::atomic<std::uint64_t> wakes_{0};
    // Touched only on the queue.
    int consecutiveFailures_ = 0;
    bool reopenedThisStreak_ = false;
    bool freshReopenedThisStreak_ = false;
    int ticksThisWindow_ = 0;
    DiagCallback diag_;
    GateCallback shouldSample_;
    bool wasSampling_ = false;
};

} // namespace umbra
