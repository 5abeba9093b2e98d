#pragma once

#include "UmbraKit/ports/LidAngleHid.h"
#include "UmbraKit/ports/MainQueue.h"
#include "UmbraKit/ports/ModifierKeys.h"
#include "UmbraKit/ports/SystemLog.h"
#include "UmbraKit/ports/UptimeSource.h"
#include "UmbraKit/sensing/LidAngleObserver.h"
#include "UmbraKit/sensing/LidAngleSensor.h"
#include "UmbraKit/sensing/SerialQueue.h"

#include <functional>
#include <memory>
#include <string>

namespace umbra {

// The lid gesture engine. Samples the lid angle at 30 Hz on the observer's queue, cleans the samples and the Option
// key, and reports close progress (0 open ... 1 closed) and the Option-and-close activation edge on the main queue.
// With on-demand sampling, while switched off or paused the sampler's timer sleeps until a setter ends that.
// Created, configured, started and stopped on the main thread.
class LidProgressDriver {
public:
    using ProgressCallback = std::function<void(double progress, double angle)>;
    using ActivationCallback = std::function<void(bool activated)>;
    using DiagCallback = std::function<void(const std::string&)>;
    using QueueFactory = std::function<std::unique_ptr<SerialQueue>()>;

    static constexpr double samplesPerSecond = 30.0;

    // Tuning; every field is read and written under the driver's lock, one field per access.
    struct Config {
        double angleOpen = 120.0;       // degrees taken as progress 0
        double angleClosed = 25.0;      // degrees taken as progress 1
        bool autoCalibrateOpen = false; // raise angleOpen to any larger accepted angle
        double frontLoad = 1.0;         // above 1, progress rises faster early
        double graceSeconds = 2.0;      // stillness that withdraws progress
        double graceTolerance = 2.0;    // degrees the lid may wander and still be still
        bool requireOptionActivation = true;
        double activationDegrees = 3.0;     // closing with Option trusted that activates
        double reverseCancelDegrees = 15.0; // reopening without Option that undoes an activation
        bool enabled = true;
        bool recalibrateRequested = false;
        bool samplingPaused = false;
    };

    // The ports outlive the driver and a tick still in flight when it goes (the platform lives for the process).
    // makeQueue gives each observer its queue; empty means a worker thread.
    struct Environment {
        LidAngleHid& hid;
        ModifierKeys& keys;
        UptimeSource& uptime;
        MainQueue& mainQueue;
        SystemLog& systemLog;
        QueueFactory makeQueue = {};
    };

    // Null when the machine has no lid-angle sensor. Does not start sampling.
    static std::unique_ptr<LidProgressDriver> create(Environment env, ProgressCallback onProgress);

    LidProgressDriver(const LidProgressDriver&) = delete;
    LidProgressDriver& operator=(const LidProgressDriver&) = delete;
    // Stops sampling. Once it returns no callback of this driver runs, queued or not. Never waits for the sensor.
    ~LidProgressDriver();

    // A new observer replaces the running one; gesture state is kept.
    void start();
    // Stops and drops the observer without waiting for a tick in flight; gesture state is kept.
    void stop();
    bool sampling() const { return observer_ != nullptr; }
    // The next accepted sample while enabled becomes angleOpen.
    void recalibrate();
    // Ends an activation without an onActivation(false); onProgress(0, NaN) follows. Nothing while stopped.
    void cancelActivation();

    double angleOpen() const;
    void setAngleOpen(double v);
    double angleClosed() const;
    void setAngleClosed(double v);
    bool autoCalibrateOpen() const;
    void setAutoCalibrateOpen(bool v);
    double frontLoad() const;
    void setFrontLoad(double v);
    double graceSeconds() const;
    void setGraceSeconds(double v);
    double graceTolerance() const;
    void setGraceTolerance(double v);
    bool requireOptionActivation() const;
    void setRequireOptionActivation(bool v);
    double activationDegrees() const;
    void setActivationDegrees(double v);
    double reverseCancelDegrees() const;
    void setReverseCancelDegrees(double v);
    bool enabled() const;
    void setEnabled(bool v);
    bool samplingPaused() const;
    void setSamplingPaused(bool v);

    bool activated() const;

    // Read the sensor only while Option is down or an activation is in force.
    void setOnDemandSampling(bool on);
    // Delivered on the main queue before that sample's onProgress.
    void setOnActivation(ActivationCallback cb);
    // Called synchronously on the sampling queue.
    void setDiag(DiagCallback cb);

private:
    class Engine;

    LidProgressDriver(Environment env, std::shared_ptr<LidAngleSensor> sensor, ProgressCallback onProgress);
    void wakeSampler();

    Environment env_;
    std::shared_ptr<LidAngleSensor> sensor_;
    // Shared with the observer's callbacks and the posted main-queue calls, which hold it weakly.
    std::shared_ptr<Engine> engine_;
    std::shared_ptr<LidAngleObserver> observer_;
};

} // namespace umbra
