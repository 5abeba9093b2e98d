#pragma once

#include <optional>

namespace umbra {

// The sheet's motion on the frame clock: eases the rendered progress towards the target with direction- and
// depth-dependent time constants, smooths its velocity, runs the tuning sweep and the cancel fade, and tells when
// the sheet has come back in after an outing. Plain values; the view owns one and steps it once per refresh.
class SheetMotion {
public:
    // Tuning, read on every step.
    double tau = 0.23;                // time constant towards the target, seconds
    double shallowRetractTau = 0.065; // time constant for retracting a shallow sheet
    double velTau = 0.037;            // smoothing time constant of the velocity
    bool sweeping = false;            // drive the target by a triangle wave
    double pullDuration = 2.0;        // one half of the sweep, seconds
    double tTarget = 0.0;             // target progress, 0...1

    // Seconds since the previous frame for a frame clock timestamp, limited to 1/240...1/15 s (1/60 s for the first
    // frame or a timestamp that does not move forward). Stores the timestamp.
    double frameInterval(double timestamp);
    // Forgets the previous timestamp: the next frame counts as the first.
    void restartClock() { lastTimestamp_ = 0.0; }

    // One frame of dt seconds. True when the sheet has just come back in after being visibly out (the idle report).
    bool step(double dt);

    // Jumps to t at once: full opacity, no fade, the idle report disarmed; the velocity is 0 unless one is given (a
    // still of a moving sheet, for tuning and pictures).
    void jump(double t, double velocity = 0.0);
    // Retracts to 0 while fading everything out over fadeDuration seconds.
    void cancelSmoothly(double fadeDuration);

    double tRender() const { return tRender_; }
    double velSmoothed() const { return velSmoothed_; }
    double overlayOpacity() const { return overlayOpacity_; }
    bool fading() const { return cancelFadeElapsed_.has_value(); }
    double sweepPhase() const { return sweepPhase_; }

    // The time constant the easing uses now (retracting a shallow sheet is faster).
    double effectiveTau() const;

private:
    double lastTimestamp_ = 0.0;
    double sweepPhase_ = 0.0;
    double tRender_ = 0.0;
    double velSmoothed_ = 0.0;
    double overlayOpacity_ = 1.0;
    std::optional<double> cancelFadeElapsed_;
    double cancelFadeDuration_ = 0.22;
    bool wasVisible_ = false;
};

} // namespace umbra
