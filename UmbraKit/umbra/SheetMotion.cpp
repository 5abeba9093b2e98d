#include "UmbraKit/umbra/SheetMotion.h"

#include <algorithm>
#include <cmath>

namespace umbra {

double SheetMotion::frameInterval(double timestamp) {
    double dt = timestamp - lastTimestamp_;
    if (lastTimestamp_ == 0.0 || !(dt > 0.0)) {
        dt = 1.0 / 60.0;
    }
    lastTimestamp_ = timestamp;
    return std::clamp(dt, 1.0 / 240.0, 1.0 / 15.0);
}

double SheetMotion::effectiveTau() const {
    const double base = std::max(tau, 0.001);
    if (tTarget >= tRender_) {
        return base;
    }
    const double s = std::max(std::min(shallowRetractTau, base), 0.001);
    const double d = std::clamp(tRender_, 0.0, 1.0);
    return s + (base - s) * d * d * d;
}

bool SheetMotion::step(double dt) {
    if (sweeping) {
        sweepPhase_ += dt / std::max(pullDuration, 0.1);
        tTarget = 1.0 - std::abs(std::fmod(sweepPhase_, 2.0) - 1.0);
    }
    if (std::isnan(tTarget)) {
        tTarget = 0.0; // a NaN target would poison every later frame
    }

    const double before = tRender_;
    tRender_ += (1.0 - std::exp(-dt / effectiveTau())) * (tTarget - tRender_);
    velSmoothed_ += ((tRender_ - before) / dt - velSmoothed_) * (1.0 - std::exp(-dt / std::max(velTau, 0.001)));

    if (cancelFadeElapsed_) {
        const double e = *cancelFadeElapsed_ + dt;
        // Within a nanosecond of the end counts as the end, so frames that add up to the duration finish the fade.
        const double a = e >= cancelFadeDuration_ - 1e-9 ? 1.0 : std::clamp(e / cancelFadeDuration_, 0.0, 1.0);
        const double inv = 2.0 - 2.0 * a;
        const double ease = a < 0.5 ? 4.0 * a * a * a : 1.0 - inv * inv * inv / 2.0;
        overlayOpacity_ = 1.0 - ease;
        if (a >= 1.0) {
            cancelFadeElapsed_.reset();
        } else {
            cancelFadeElapsed_ = e;
        }
    }

    if (tRender_ > 0.01) {
        wasVisible_ = true;
    } else if (tRender_ < 0.003 && wasVisible_ && tTarget < 0.003) {
        wasVisible_ = false;
        return true;
    }
    return false;
}

void SheetMotion::jump(double t, double velocity) {
    t = std::isnan(t) ? 0.0 : t;
    tTarget = t;
    tRender_ = t;
    velSmoothed_ = std::isfinite(velocity) ? velocity : 0.0;
    overlayOpacity_ = 1.0;
    cancelFadeElapsed_.reset();
    wasVisible_ = false;
}

void SheetMotion::cancelSmoothly(double fadeDuration) {
    tTarget = 0.0;
    cancelFadeDuration_ = std::max(fadeDuration, 0.001);
    if (std::isnan(cancelFadeDuration_)) {
        cancelFadeDuration_ = 0.001;
    }
    cancelFadeElapsed_ = 0.0;
    // A sheet taken away reports idle once it has retracted, even one that never got past 1 %: its owner hides the
    // window and stops the frame clock on that report, which would otherwise run on behind a transparent window.
    wasVisible_ = true;
}

} // namespace umbra
