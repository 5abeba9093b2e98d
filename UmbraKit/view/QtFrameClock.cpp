#include "UmbraKit/view/QtFrameClock.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace umbra {

QtFrameClock::QtFrameClock(std::function<double()> refreshRate) : refreshRate_(std::move(refreshRate)) {
    elapsed_.start();
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        if (onFrame_) {
            // One second on, so that no frame carries the timestamp 0, which means "no frame yet".
            onFrame_(1.0 + static_cast<double>(elapsed_.nsecsElapsed()) / 1e9);
        }
    });
}

void QtFrameClock::start(Callback onFrame) {
    onFrame_ = std::move(onFrame);
    double hz = refreshRate_ ? refreshRate_() : 60.0;
    if (!(hz > 0.0)) {
        hz = 60.0;
    }
    timer_.start(std::max(1, static_cast<int>(std::lround(1000.0 / hz))));
}

void QtFrameClock::stop() {
    timer_.stop();
    onFrame_ = nullptr;
}

} // namespace umbra
