#include "UmbraKit/sensing/LidProgressDriver.h"

#include "UmbraKit/sensing/AngleSampleFilter.h"
#include "UmbraKit/sensing/OptionGateFilter.h"
#include "UmbraKit/sensing/WholeNumber.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>

namespace umbra {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double closeOpenDegrees = 4.0; // below the most-open recent angle that counts as a close attempt
constexpr double closeEndDegrees = 2.0;  // near the closed angle, or back near the start, ends the close
constexpr int closeEndMinSamples = 3;
constexpr double ordinaryCloseMaxGap = 0.1; // seconds between samples an unreported ordinary close may have
constexpr double stillMinProgress = 0.05;
constexpr double stillMaxProgress = 0.97;

const char* const outcomeArmed = "ARMED";
const char* const outcomeNoActivation = "NO-ACTIVATION";

const char* bit(bool b) {
    return b ? "1" : "0";
}

} // namespace

// Gesture state and logic. The tuning has a lock of its own; everything else on the sampling side is touched only
// under mutex_. alive, activated and onDemand are also read elsewhere; onActivation and onProgress_ run only on the
// main queue.
class LidProgressDriver::Engine : public std::enable_shared_from_this<LidProgressDriver::Engine> {
public:
    Engine(const Environment& env, ProgressCallback onProgress) : env_(env), onProgress_(std::move(onProgress)) {}

    template <class T> T get(T Config::*field) const {
        std::lock_guard lock(cfgMutex_);
        return cfg_.*field;
    }
    template <class T> void set(T Config::*field, T value) {
        std::lock_guard lock(cfgMutex_);
        cfg_.*field = value;
    }

    void setDiag(DiagCallback cb) {
        std::lock_guard lock(mutex_);
        diag_ = std::move(cb);
    }

    // After it returns no engine call runs and nothing reaches diag; posted calls find the engine gone. Waits only
    // for an engine call in flight (never for a sensor read), and may be called from inside one.
    void shutdown() {
        std::lock_guard lock(mutex_);
        alive.store(false);
    }

    // The sampling-side entries. A replaced observer's last tick may overlap the new one's first, so each entry
    // takes the engine's lock.
    bool gateSampling() {
        std::lock_guard lock(mutex_);
        return alive.load() && gate();
    }
    void handleSample(double t, double raw) {
        std::lock_guard lock(mutex_);
        if (alive.load()) {
            sample(t, raw);
        }
    }
    void cancelStep() {
        std::lock_guard lock(mutex_);
        if (alive.load()) {
            cancel();
        }
    }
    void sensorDiag(const std::string& text) {
        std::lock_guard lock(mutex_);
        sendDiag(text);
    }

    std::atomic<bool> alive{true};
    std::atomic<bool> activated{false};
    std::atomic<bool> onDemand{false};
    ActivationCallback onActivation; // main thread only

private:
    bool gate();
    void sample(double t, double raw);
    void cancel();
    void sendDiag(const std::string& text) const {
        if (alive.load() && diag_) {
            diag_(text);
        }
    }
    bool optionBit(EventSourceState state) const {
        return (env_.keys.flagsState(state) & kEventFlagMaskAlternate) != 0;
    }
    void resetCloseTracking() {
        prevElapsed_ = nan;
        closeRefAngle_ = nan;
        closeOpen_ = false;
    }
    void forgetActivation() {
        armBaseline_ = nan;
        activationStartProgress_ = 0.0;
        mostClosedAngleDuringActivation_ = nan;
    }
    void publishActivationEdge();
    void postProgress(double progress, double angle);
    void finishClose(const char* outcome, double angle);

    Environment env_;
    ProgressCallback onProgress_;

    mutable std::mutex cfgMutex_;
    Config cfg_;
    // Held for every sampling-side entry; recursive so that a callback may release the driver from inside one.
    std::recursive_mutex mutex_;
    DiagCallback diag_;

    double windowAngle_ = nan;
    double windowStart_ = 0.0;
    bool retracted_ = false;
    double armBaseline_ = nan;
    double activationStartProgress_ = 0.0;
    double mostClosedAngleDuringActivation_ = nan;
    bool prevActivated_ = false;
    OptionGateFilter optionFilter_;
    bool closeOpen_ = false;
    double closeStartAngle_ = nan;
    double closeRefAngle_ = nan;
    int closeSamples_ = 0;
    bool closeOptionSeen_ = false;
    int closeSwallows_ = 0;
    double closeMinDt_ = std::numeric_limits<double>::infinity();
    double closeMaxDt_ = 0.0;
    double prevElapsed_ = nan;
    AngleSampleFilter sampleFilter_;
};

bool LidProgressDriver::Engine::gate() {
    const bool enabled = get(&Config::enabled);
    const bool paused = get(&Config::samplingPaused);
    const bool demand = onDemand.load(std::memory_order_relaxed);
    if (!enabled || paused) {
        optionFilter_.reset();
        // An activation still in force when the driver is switched off gets one more sample, so that the disabled
        // path reports its end; otherwise it would outlive the switch silently.
        if (!demand || (!enabled && activated.load())) {
            return true;
        }
        resetCloseTracking();
        return false;
    }
    const bool hid = optionBit(EventSourceState::hidSystem);
    // Fed on every tick, so that a press is judged on its whole history, sampled or not.
    optionFilter_.update(hid, env_.uptime.systemUptime());
    if (!demand || hid || optionBit(EventSourceState::combinedSession) || activated.load()) {
        return true;
    }
    resetCloseTracking();
    return false;
}

void LidProgressDriver::Engine::sample(double t, double raw) {
    const auto accepted = sampleFilter_.accept(raw);
    if (!accepted) {
        return;
    }
    const double angle = *accepted;

    if (!get(&Config::enabled)) {
        forgetActivation();
        closeOpen_ = false;
        optionFilter_.reset();
        activated.store(false);
        publishActivationEdge();
        postProgress(0.0, angle);
        return;
    }

    // Calibration.
    if (get(&Config::recalibrateRequested)) {
        set(&Config::angleOpen, angle);
        set(&Config::recalibrateRequested, false);
        retracted_ = false;
        windowAngle_ = nan;
    } else if (get(&Config::autoCalibrateOpen) && angle > get(&Config::angleOpen)) {
        set(&Config::angleOpen, angle);
    }

    // Raw progress.
    const double angleOpen = get(&Config::angleOpen);
    const double angleClosed = get(&Config::angleClosed);
    const double span = angleOpen - angleClosed;
    double p = 0.0;
    if (span > 0.0) {
        p = std::clamp((angleOpen - angle) / span, 0.0, 1.0);
        if (std::isnan(p)) {
            p = 0.0;
        }
    }
    const double frontLoad = get(&Config::frontLoad);
    if (frontLoad > 1.0) {
        p = std::pow(p, 1.0 / frontLoad);
    }

    // Stillness: a lid held half-way withdraws progress until it moves again.
    if (std::isnan(windowAngle_) || std::fabs(angle - windowAngle_) > get(&Config::graceTolerance)) {
        windowAngle_ = angle;
        windowStart_ = t;
        retracted_ = false;
    } else if (!retracted_ && t - windowStart_ >= get(&Config::graceSeconds) && p > stillMinProgress &&
               p < stillMaxProgress) {
        retracted_ = true;
    }

    const bool hid = optionBit(EventSourceState::hidSystem);
    const bool ses = optionBit(EventSourceState::combinedSession);
    const bool optionDown = hid || ses;
    const bool trusted = optionFilter_.trusted(); // as the last gate left it

    const double dt = std::isfinite(prevElapsed_) ? t - prevElapsed_ : nan;
    prevElapsed_ = t;
    if (std::isnan(closeRefAngle_) || closeRefAngle_ < angle) {
        closeRefAngle_ = angle;
    }

    // Close tracking.
    const bool wasActivated = activated.load(std::memory_order_relaxed);
    if (closeOpen_) {
        ++closeSamples_;
    } else if (!wasActivated && closeRefAngle_ - angle >= closeOpenDegrees) {
        closeOpen_ = true;
        closeStartAngle_ = closeRefAngle_;
        closeSwallows_ = 0;
        closeOptionSeen_ = false;
        closeMinDt_ = std::numeric_limits<double>::infinity();
        closeMaxDt_ = 0.0;
        closeSamples_ = 1;
    }
    if (closeOpen_) {
        closeOptionSeen_ = closeOptionSeen_ || optionDown;
        if (std::isfinite(dt)) {
            closeMinDt_ = std::min(closeMinDt_, dt);
            closeMaxDt_ = std::max(closeMaxDt_, dt);
        }
    }

    // Activation.
    const bool requireOption = get(&Config::requireOptionActivation);
    bool isActivated = wasActivated;
    bool fired = false;
    double closed = 0.0;
    if (!requireOption || isActivated) {
        // nothing to decide
    } else if (trusted) {
        if (std::isnan(armBaseline_) || armBaseline_ < angle) {
            armBaseline_ = angle;
        }
        if (armBaseline_ - angle >= get(&Config::activationDegrees)) {
            closed = armBaseline_ - angle;
            activationStartProgress_ = p;
            mostClosedAngleDuringActivation_ = angle;
            retracted_ = false;
            isActivated = true;
            windowAngle_ = nan;
            fired = true;
        }
    } else {
        if (!std::isnan(armBaseline_)) {
            sendDiag("gesture: option lost before activation @" + detail::wholeText(angle) + "deg [hid=" + bit(hid) +
                     " ses=" + bit(ses) + "]");
        }
        forgetActivation();
    }

    // Undo rules.
    if (isActivated) {
        if (std::isnan(mostClosedAngleDuringActivation_) || mostClosedAngleDuringActivation_ > angle) {
            mostClosedAngleDuringActivation_ = angle;
        }
        if (!std::isnan(mostClosedAngleDuringActivation_) && !optionDown &&
            angle - mostClosedAngleDuringActivation_ >= get(&Config::reverseCancelDegrees)) {
            retracted_ = true;
        }
        if (retracted_) {
            isActivated = false;
            forgetActivation();
            if (fired) {
                ++closeSwallows_;
            }
        }
    }
    activated.store(isActivated);
    if (isActivated && fired) {
        sendDiag("gesture: armed via tilt @" + detail::wholeText(angle) + "deg (closed " + detail::wholeText(closed) +
                 "deg) [hid=" + bit(hid) + " ses=" + bit(ses) + "]");
        finishClose(outcomeArmed, angle);
    }

    // End of a close that did not activate.
    if (closeOpen_ && !isActivated &&
        (angle <= angleClosed + closeEndDegrees ||
         (!std::isnan(closeStartAngle_) && closeSamples_ >= closeEndMinSamples &&
          angle >= closeStartAngle_ - closeEndDegrees))) {
        finishClose(outcomeNoActivation, angle);
    }

    publishActivationEdge();

    double published = p;
    if ((requireOption && !isActivated) || retracted_) {
        published = 0.0;
    } else if (requireOption) {
        published =
            std::clamp((p - activationStartProgress_) / std::max(1.0 - activationStartProgress_, 0.001), 0.0, 1.0);
    }
    postProgress(published, angle);
}

void LidProgressDriver::Engine::cancel() {
    forgetActivation();
    retracted_ = false;
    windowAngle_ = nan;
    closeOpen_ = false;
    activated.store(false);
    optionFilter_.reset();
    prevActivated_ = false; // a cancel is not reported as an edge
    postProgress(0.0, nan);
}

void LidProgressDriver::Engine::publishActivationEdge() {
    const bool now = activated.load(std::memory_order_relaxed);
    if (now == prevActivated_) {
        return;
    }
    prevActivated_ = now;
    env_.mainQueue.post([weak = weak_from_this(), now] {
        auto self = weak.lock();
        if (self && self->alive.load() && self->onActivation) {
            self->onActivation(now);
        }
    });
}

void LidProgressDriver::Engine::postProgress(double progress, double angle) {
    env_.mainQueue.post([weak = weak_from_this(), progress, angle] {
        auto self = weak.lock();
        if (self && self->alive.load() && self->onProgress_) {
            self->onProgress_(progress, angle);
        }
    });
}

void LidProgressDriver::Engine::finishClose(const char* outcome, double angle) {
    if (!closeOpen_) {
        return;
    }
    closeOpen_ = false;
    closeRefAngle_ = angle; // the next close is measured from here
    const std::string out = outcome;
    if (out == outcomeNoActivation && !closeOptionSeen_ && closeSwallows_ < 1 && closeMaxDt_ <= ordinaryCloseMaxGap) {
        return; // an ordinary close is not worth a line
    }
    const std::string minDt = std::isfinite(closeMinDt_) ? detail::wholeText(closeMinDt_ * 1000.0) : "-1";
    sendDiag("gesture close: start=" + detail::wholeText(closeStartAngle_) + "deg end=" + detail::wholeText(angle) +
             "deg samples=" + std::to_string(closeSamples_) + " swallows=" + std::to_string(closeSwallows_) +
             " minDt=" + minDt + "ms maxDt=" + detail::wholeText(closeMaxDt_ * 1000.0) +
             "ms option=" + (closeOptionSeen_ ? "seen" : "unseen") + " -> " + out);
}

// --- LidProgressDriver ---

std::unique_ptr<LidProgressDriver> LidProgressDriver::create(Environment env, ProgressCallback onProgress) {
    auto sensor = LidAngleSensor::create(env.hid);
    if (!sensor) {
        return nullptr;
    }
    return std::unique_ptr<LidProgressDriver>(new LidProgressDriver(env, std::move(sensor), std::move(onProgress)));
}

LidProgressDriver::LidProgressDriver(Environment env, std::shared_ptr<LidAngleSensor> sensor,
                                     ProgressCallback onProgress)
    : env_(std::move(env)), sensor_(std::move(sensor)), engine_(std::make_shared<Engine>(env_, std::move(onProgress))) {
}

LidProgressDriver::~LidProgressDriver() {
    engine_->shutdown();
    stop();
}

void LidProgressDriver::start() {
    stop();
    std::weak_ptr<Engine> weak = engine_;
    auto observer = LidAngleObserver::create(
        sensor_, samplesPerSecond,
        [weak](double t, double angle) {
            if (auto engine = weak.lock()) {
                engine->handleSample(t, angle);
            }
        },
        LidAngleObserver::Environment{env_.uptime, env_.systemLog}, env_.makeQueue ? env_.makeQueue() : nullptr);
    if (!observer) {
        return;
    }
    observer->setDiag([weak](const std::string& text) {
        if (auto engine = weak.lock()) {
            engine->sensorDiag(text);
        }
    });
    observer->setShouldSample([weak] {
        auto engine = weak.lock();
        return engine && engine->gateSampling();
    });
    observer->start();
    observer_ = std::move(observer);
}

void LidProgressDriver::stop() {
    // Released, not waited for: a tick in flight (perhaps in a slow sensor read) keeps the observer until it returns
    // and then ends it on its own thread, so the main thread never waits on the device.
    observer_.reset();
}

void LidProgressDriver::recalibrate() {
    engine_->set(&Config::recalibrateRequested, true);
}

void LidProgressDriver::cancelActivation() {
    if (!observer_) {
        return;
    }
    observer_->enqueue([weak = std::weak_ptr<Engine>(engine_)] {
        if (auto engine = weak.lock()) {
            engine->cancelStep();
        }
    });
}

#define UMBRA_CONFIG_PROPERTY(Type, name, Setter)                                                                      \
    Type LidProgressDriver::name() const {                                                                             \
        return engine_->get(&Config::name);                                                                            \
    }                                                                                                                  \
    void LidProgressDriver::Setter(Type v) {                                                                           \
        engine_->set(&Config::name, v);                                                                                \
    }

UMBRA_CONFIG_PROPERTY(double, angleOpen, setAngleOpen)
UMBRA_CONFIG_PROPERTY(double, angleClosed, setAngleClosed)
UMBRA_CONFIG_PROPERTY(bool, autoCalibrateOpen, setAutoCalibrateOpen)
UMBRA_CONFIG_PROPERTY(double, frontLoad, setFrontLoad)
UMBRA_CONFIG_PROPERTY(double, graceSeconds, setGraceSeconds)
UMBRA_CONFIG_PROPERTY(double, graceTolerance, setGraceTolerance)
UMBRA_CONFIG_PROPERTY(bool, requireOptionActivation, setRequireOptionActivation)
UMBRA_CONFIG_PROPERTY(double, activationDegrees, setActivationDegrees)
UMBRA_CONFIG_PROPERTY(double, reverseCancelDegrees, setReverseCancelDegrees)
UMBRA_CONFIG_PROPERTY(bool, enabled, setEnabled)
UMBRA_CONFIG_PROPERTY(bool, samplingPaused, setSamplingPaused)

#undef UMBRA_CONFIG_PROPERTY

bool LidProgressDriver::activated() const {
    return engine_->activated.load();
}

void LidProgressDriver::setOnDemandSampling(bool on) {
    engine_->onDemand.store(on);
}

void LidProgressDriver::setOnActivation(ActivationCallback cb) {
    engine_->onActivation = std::move(cb);
}

void LidProgressDriver::setDiag(DiagCallback cb) {
    engine_->setDiag(std::move(cb));
}

} // namespace umbra
