#pragma once

#include <functional>
#include <string>

namespace tavrin {

// One layout constant of an onboarding step, as the tuning panel offers it: a slider from lower to upper.
struct TuningKnob {
    struct Range {
        double lower = 0;
        double upper = 0;
    };

    std::string key;   // the knob's key in the tuning file
    std::string label; // shown beside the slider
    Range range;
    // The value in effect.
    std::function<double()> get;
    // Applies a value at once, records it in the tuning file and lays the step out again.
    std::function<void(double)> set;
};

// A knob as a step declares it: the built-in default, and the range every value it uses is held to.
struct TuningKnobSpec {
    const char* key;
    const char* label;
    TuningKnob::Range range;
    double fallback;

    double clamped(double value) const {
        return value < range.lower ? range.lower : value > range.upper ? range.upper : value;
    }
};

} // namespace tavrin
