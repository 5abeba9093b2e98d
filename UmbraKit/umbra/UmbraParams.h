#pragma once

namespace umbra {

// Tuning of the closing sheet's shape. Lengths are in points.
struct UmbraParams {
    double tSplit = 0.12;                 // t where growing out of the notch ends and the descent begins
    double notchFillFraction = 0.25;      // share of the first phase spent filling the notch (or top band)
    double bandHeight = 40.0;             // top band height when there is no notch
    double baseBow = 22.0;                // bow of the lower edge at t = 1 with no velocity
    double velGain = 260.0;               // extra bow per unit of absolute velocity
    double maxBow = 80.0;                 // upper bound of the bow
    double maxCornerRadius = 28.0;        // upper bound of the lower corners' radius
    double notchHalfWidthFallback = 90.0; // top band half-width when there is no notch
    double notchInsetFraction = 0.0;      // carried for tuning files; no computation reads it
};

} // namespace umbra
