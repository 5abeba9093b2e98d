#pragma once

#include <algorithm>
#include <cmath>

namespace tavrin::onboarding_art {

inline double clamp01(double t) {
    return std::clamp(t, 0.0, 1.0);
}

// How far t is through [from, to], held to 0...1.
inline double phase(double t, double from, double to) {
    return clamp01((t - from) / (to - from));
}

inline double easeInOut(double t) {
    t = clamp01(t);
    return t * t * (3 - 2 * t);
}

// A cosine wave between lo and hi with the given period, at lo when t = 0.
inline double pulse(double t, double period, double lo, double hi) {
    const double pi = 3.14159265358979323846;
    return lo + (hi - lo) * (1 - std::cos(2 * pi * t / period)) / 2;
}

} // namespace tavrin::onboarding_art
