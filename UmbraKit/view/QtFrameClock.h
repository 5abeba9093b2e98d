#pragma once

#include "UmbraKit/ports/FrameClock.h"

#include <QElapsedTimer>
#include <QTimer>

#include <functional>

namespace umbra {

// The production frame clock: a precise Qt timer on the main thread at the display's refresh rate, with timestamps
// from a monotonic clock.
class QtFrameClock final : public FrameClock {
public:
    // refreshRate is asked at every start (the window may have moved to another display); a rate of 0 or less means
    // 60 Hz.
    explicit QtFrameClock(std::function<double()> refreshRate = {});

    void start(Callback onFrame) override;
    void stop() override;
    bool running() const override { return timer_.isActive(); }

private:
    std::function<double()> refreshRate_;
    Callback onFrame_;
    QElapsedTimer elapsed_;
    QTimer timer_;
};

} // namespace umbra
