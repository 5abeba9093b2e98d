#pragma once

#include "Tavrin/onboarding/TuningKnob.h"

#include <vector>

namespace tavrin {

// A step page whose layout constants the tuning panel can move.
class TunableStep {
public:
    virtual ~TunableStep() = default;
    // In panel order; their set changes this step.
    virtual std::vector<TuningKnob> knobs() = 0;
};

} // namespace tavrin
