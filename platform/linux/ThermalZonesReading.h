#pragma once

#include "Tavrin/ports/ThermalState.h"

namespace tavrin {

// One read of the kernel's thermal zones, and what it leaves to a poll. The kernel announces a zone's crossing of each
// of its trip points (and zones and trip points coming, going or changing), so a level that sits at a trip point is
// heard without looking. Polling is still needed where those notices are silent:
// - without the notices at all;
// - while some zone's serious level is not a trip point of its own (a zone with a critical trip alone: serious 10
//   degrees below it);
// - while the machine is fair or hotter: the kernel reports a crossing down only once the temperature is a trip's
//   hysteresis below it in a single step, so the way back from serious can pass unannounced, and a re-read at a
//   crossing up may catch the sensor a little below the trip. Watching until nominal (10 degrees clear) sees both.
struct ThermalZonesReading {
    ThermalPressure hottest = ThermalPressure::nominal;
    bool seriousWithoutTrip = false;

    bool needsPolling(bool hearingKernel) const {
        return !hearingKernel || seriousWithoutTrip || hottest >= ThermalPressure::fair;
    }
};

} // namespace tavrin
