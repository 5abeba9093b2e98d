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
    LidAngleObserver::Gate gateSampling() {
        std::lock_guard lock(mutex_);
        return alive.load() ? gate() : LidAngleObserver::Gate::skip;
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
    // The Option key as one sample sees it.
    struct OptionReading {
        bool hid = false;
        bool session = false;
        bool trusted = false; // as the last gate left the filter
        bool down() const { return hid || session; }
    };
    // What the activation stage decided for one sample.
    struct ActivationStep {
        bool activated = false;
        bool fired = false;  // the activation began with this sample
        double closed = 0.0; // degrees closed from the baseline when it fired
    };

    Config config() const {
        std::lock_guard lock(cfgMutex_);
        return cfg_;
    }

    LidAngleObserver::Gate gate();
    void sample(double t, double raw);
    void cancel();

    // The stages of one accepted sample, in order.
    void sampleWhileDisabled(double angle);
    Config calibrate(double angle);
    static double closeProgress(const Config& cfg, double angle);
    void trackStillness(const Config& cfg, double t, double angle, double progress);
    OptionReading readOption() const;
    void trackClose(double t, double angle, bool optionDown);
    ActivationStep decideActivation(const Config& cfg, double angle, double progress, const OptionReading& option);
    void applyUndoRules(const Config& cfg, double angle, bool optionDown, ActivationStep& step);
    void announceActivation(const ActivationStep& step, double angle, const OptionReading& option);
    void endCloseWithoutActivation(const Config& cfg, double angle, bool activatedNow);
    double publishedProgress(const Config& cfg, double progress, bool activatedNow) const;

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

LidAngleObserver::Gate LidProgressDriver::Engine::gate() {
    using Gate = LidAngleObserver::Gate;
    const Config cfg = config();
    const bool enabled = cfg.enabled;
    const bool paused = cfg.samplingPaused;
    const bool demand = onDemand.load(std::memory_order_relaxed);
    if (!enabled || paused) {
        optionFilter_.reset();
        // An activation still in force when the driver is switched off gets one more sample, so that the disabled
        // path reports its end; otherwise it would outlive the switch silently.
        if (!demand || (!enabled && activated.load())) {
            return Gate::sample;
        }
        // Until a setter changes this, every tick would only repeat these two resets: the timer may sleep.
        resetCloseTracking();
        return Gate::sleep;
    }
    const bool hid = optionBit(EventSourceState::hidSystem);
    // Fed on every tick, so that a press is judged on its whole history, sampled or not. It needs the time only while
    // the key is down, so an idle tick reads no clock (in the application one is two virtual calls and a vDSO away).
    optionFilter_.update(hid, hid ? env_.uptime.systemUptime() : nan);
    if (!demand || hid || optionBit(EventSourceState::combinedSession) || activated.load()) {
        return Gate::sample;
    }
    resetCloseTracking();
    return Gate::skip;
}

void LidProgressDriver::Engine::sample(double t, double raw) {
    const auto accepted = sampleFilter_.accept(raw);
    if (!accepted) {
        return;
    }
    const double angle = *accepted;
    const Config cfg = calibrate(angle);
    if (!cfg.enabled) {
        sampleWhileDisabled(angle);
        return;
    }
    const double progress = closeProgress(cfg, angle);
    trackStillness(cfg, t, angle, progress);
    const OptionReading option = readOption();
    trackClose(t, angle, option.down());
    ActivationStep step = decideActivation(cfg, angle, progress, option);
    applyUndoRules(cfg, angle, option.down(), step);
    announceActivation(step, angle, option);
    endCloseWithoutActivation(cfg, angle, step.activated);
    publishActivationEdge();
    postProgress(publishedProgress(cfg, progress, step.activated), angle);
}

// Switched off: any activation ends and progress reads 0.
void LidProgressDriver::Engine::sampleWhileDisabled(double angle) {
    forgetActivation();
    closeOpen_ = false;
    optionFilter_.reset();
    activated.store(false);
    publishActivationEdge();
    postProgress(0.0, angle);
}

// Returns the tuning this sample uses, after applying (while enabled) a requested recalibration or the open-angle
// auto-calibration: one hold of the lock, so that the sample sees one consistent tuning.
LidProgressDriver::Config LidProgressDriver::Engine::calibrate(double angle) {
    bool recalibrated = false;
    Config cfg;
    {
        std::lock_guard lock(cfgMutex_);
        if (!cfg_.enabled) {
            // nothing to calibrate while switched off
        } else if (cfg_.recalibrateRequested) {
            cfg_.angleOpen = angle;
            cfg_.recalibrateRequested = false;
            recalibrated = true;
        } else if (cfg_.autoCalibrateOpen && angle > cfg_.angleOpen) {
            cfg_.angleOpen = angle;
        }
        cfg = cfg_;
    }
    if (recalibrated) {
        retracted_ = false;
        windowAngle_ = nan;
    }
    return cfg;
}

// 0 at angleOpen, 1 at angleClosed; front-loaded when asked.
double LidProgressDriver::Engine::closeProgress(const Config& cfg, double angle) {
    const double span = cfg.angleOpen - cfg.angleClosed;
    double p = 0.0;
    if (span > 0.0) {
        p = std::clamp((cfg.angleOpen - angle) / span, 0.0, 1.0);
        if (std::isnan(p)) {
            p = 0.0;
        }
    }
    if (cfg.frontLoad > 1.0) {
        p = std::pow(p, 1.0 / cfg.frontLoad);
    }
    return p;
}

// A lid held half-way withdraws progress until it moves again.
void LidProgressDriver::Engine::trackStillness(const Config& cfg, double t, double angle, double progress) {
    if (std::isnan(windowAngle_) || std::fabs(angle - windowAngle_) > cfg.graceTolerance) {
        windowAngle_ = angle;
        windowStart_ = t;
        retracted_ = false;
    } else if (!retracted_ && t - windowStart_ >= cfg.graceSeconds && progress > stillMinProgress &&
               progress < stillMaxProgress) {
        retracted_ = true;
    }
}

LidProgressDriver::Engine::OptionReading LidProgressDriver::Engine::readOption() const {
    return OptionReading{.hid = optionBit(EventSourceState::hidSystem),
                         .session = optionBit(EventSourceState::combinedSession),
                         .trusted = optionFilter_.trusted()};
}

// Follows one close of the lid (from 4 degrees below the most open recent angle) for its diagnostic line.
void LidProgressDriver::Engine::trackClose(double t, double angle, bool optionDown) {
    const double dt = std::isfinite(prevElapsed_) ? t - prevElapsed_ : nan;
    prevElapsed_ = t;
    if (std::isnan(closeRefAngle_) || closeRefAngle_ < angle) {
        closeRefAngle_ = angle;
    }
    if (closeOpen_) {
        ++closeSamples_;
    } else if (!activated.load(std::memory_order_relaxed) && closeRefAngle_ - angle >= closeOpenDegrees) {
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
}

// With Option trusted, closing activationDegrees below the most open angle seen since activates.
LidProgressDriver::Engine::ActivationStep LidProgressDriver::Engine::decideActivation(const Config& cfg, double angle,
                                                                                      double progress,
                                                                                      const OptionReading& option) {
    ActivationStep step{.activated = activated.load(std::memory_order_relaxed)};
    if (!cfg.requireOptionActivation || step.activated) {
        return step;
    }
    if (!option.trusted) {
        if (!std::isnan(armBaseline_)) {
            sendDiag("gesture: option lost before activation @" + detail::wholeText(angle) +
                     "deg [hid=" + bit(option.hid) + " ses=" + bit(option.session) + "]");
        }
        forgetActivation();
        return step;
    }
    if (std::isnan(armBaseline_) || armBaseline_ < angle) {
        armBaseline_ = angle;
    }
    if (armBaseline_ - angle >= cfg.activationDegrees) {
        step.closed = armBaseline_ - angle;
        activationStartProgress_ = progress;
        mostClosedAngleDuringActivation_ = angle;
        retracted_ = false;
        windowAngle_ = nan;
        step.activated = true;
        step.fired = true;
    }
    return step;
}

// An activation ends when the lid reopens reverseCancelDegrees without Option, or when stillness withdrew it.
void LidProgressDriver::Engine::applyUndoRules(const Config& cfg, double angle, bool optionDown, ActivationStep& step) {
    if (!step.activated) {
        return;
    }
    if (std::isnan(mostClosedAngleDuringActivation_) || mostClosedAngleDuringActivation_ > angle) {
        mostClosedAngleDuringActivation_ = angle;
    }
    if (!std::isnan(mostClosedAngleDuringActivation_) && !optionDown &&
        angle - mostClosedAngleDuringActivation_ >= cfg.reverseCancelDegrees) {
        retracted_ = true;
    }
    if (retracted_) {
        step.activated = false;
        forgetActivation();
        if (step.fired) {
            ++closeSwallows_;
        }
    }
}

void LidProgressDriver::Engine::announceActivation(const ActivationStep& step, double angle,
                                                   const OptionReading& option) {
    activated.store(step.activated);
    if (step.activated && step.fired) {
        sendDiag("gesture: armed via tilt @" + detail::wholeText(angle) + "deg (closed " +
                 detail::wholeText(step.closed) + "deg) [hid=" + bit(option.hid) + " ses=" + bit(option.session) + "]");
        finishClose(outcomeArmed, angle);
    }
}

// A close ends without activation near the closed angle, or back near where it started.
void LidProgressDriver::Engine::endCloseWithoutActivation(const Config& cfg, double angle, bool activatedNow) {
    if (closeOpen_ && !activatedNow &&
        (angle <= cfg.angleClosed + closeEndDegrees ||
         (!std::isnan(closeStartAngle_) && closeSamples_ >= closeEndMinSamples &&
          angle >= closeStartAngle_ - closeEndDegrees))) {
        finishClose(outcomeNoActivation, angle);
    }
}

// What the animation sees: with Option required, 0 until activation and then the rest of the close from 0 to 1.
double LidProgressDriver::Engine::publishedProgress(const Config& cfg, double progress, bool activatedNow) const {
    const bool requireOption = cfg.requireOptionActivation;
    if ((requireOption && !activatedNow) || retracted_) {
        return 0.0;
    }
    if (requireOption) {
        return std::clamp((progress - activationStartProgress_) / std::max(1.0 - activationStartProgress_, 0.001), 0.0,
                          1.0);
    }
    return progress;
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
        LidAngleObserver::Environment{.uptime = env_.uptime, .systemLog = env_.systemLog},
        env_.makeQueue ? env_.makeQueue() : nullptr);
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
        return engine ? engine->gateSampling() : LidAngleObserver::Gate::skip;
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

// Each tuning field on its own, under the tuning lock.
double LidProgressDriver::angleOpen() const {
    return engine_->get(&Config::angleOpen);
}
void LidProgressDriver::setAngleOpen(double v) {
    engine_->set(&Config::angleOpen, v);
}
double LidProgressDriver::angleClosed() const {
    return engine_->get(&Config::angleClosed);
}
void LidProgressDriver::setAngleClosed(double v) {
    engine_->set(&Config::angleClosed, v);
}
bool LidProgressDriver::autoCalibrateOpen() const {
    return engine_->get(&Config::autoCalibrateOpen);
}
void LidProgressDriver::setAutoCalibrateOpen(bool v) {
    engine_->set(&Config::autoCalibrateOpen, v);
}
double LidProgressDriver::frontLoad() const {
    return engine_->get(&Config::frontLoad);
}
void LidProgressDriver::setFrontLoad(double v) {
    engine_->set(&Config::frontLoad, v);
}
double LidProgressDriver::graceSeconds() const {
    return engine_->get(&Config::graceSeconds);
}
void LidProgressDriver::setGraceSeconds(double v) {
    engine_->set(&Config::graceSeconds, v);
}
double LidProgressDriver::graceTolerance() const {
    return engine_->get(&Config::graceTolerance);
}
void LidProgressDriver::setGraceTolerance(double v) {
    engine_->set(&Config::graceTolerance, v);
}
bool LidProgressDriver::requireOptionActivation() const {
    return engine_->get(&Config::requireOptionActivation);
}
void LidProgressDriver::setRequireOptionActivation(bool v) {
    engine_->set(&Config::requireOptionActivation, v);
}
double LidProgressDriver::activationDegrees() const {
    return engine_->get(&Config::activationDegrees);
}
void LidProgressDriver::setActivationDegrees(double v) {
    engine_->set(&Config::activationDegrees, v);
}
double LidProgressDriver::reverseCancelDegrees() const {
    return engine_->get(&Config::reverseCancelDegrees);
}
void LidProgressDriver::setReverseCancelDegrees(double v) {
    engine_->set(&Config::reverseCancelDegrees, v);
}
bool LidProgressDriver::enabled() const {
    return engine_->get(&Config::enabled);
}
void LidProgressDriver::setEnabled(bool v) {
    engine_->set(&Config::enabled, v);
    wakeSampler();
}
bool LidProgressDriver::samplingPaused() const {
    return engine_->get(&Config::samplingPaused);
}
void LidProgressDriver::setSamplingPaused(bool v) {
    engine_->set(&Config::samplingPaused, v);
    wakeSampler();
}

bool LidProgressDriver::activated() const {
    return engine_->activated.load();
}

void LidProgressDriver::setOnDemandSampling(bool on) {
    engine_->onDemand.store(on);
    wakeSampler();
}

// A sampler asleep because nothing could matter asks its gate again after any change to what the gate reads.
void LidProgressDriver::wakeSampler() {
    if (observer_) {
        observer_->wake();
    }
}

void LidProgressDriver::setOnActivation(ActivationCallback cb) {
    engine_->onActivation = std::move(cb);
}

void LidProgressDriver::setDiag(DiagCallback cb) {
    engine_->setDiag(std::move(cb));
}

} // namespace umbra
