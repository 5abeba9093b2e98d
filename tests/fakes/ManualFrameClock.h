#pragma once

#include "UmbraKit/ports/FrameClock.h"

#include <utility>

namespace umbra::testing {

// A frame clock turned by hand: each frame() is one display refresh at the given timestamp.
class ManualFrameClock final : public FrameClock {
public:
    void start(Callback onFrame) override {
        onFrame_ = std::move(onFrame);
        running_ = true;
        ++starts_;
    }
    void stop() override {
        running_ = false;
        onFrame_ = nullptr;
    }
    bool running() const override { return running_; }

    // One refresh at timestamp (seconds); nothing while stopped.
    void frame(double timestamp) {
        now_ = timestamp;
        if (running_ && onFrame_) {
            auto callback = onFrame_; // the callback may stop the clock
            callback(timestamp);
        }
    }
    // count refreshes dt apart after the last one.
    void frames(int count, double dt) {
        for (int i = 0; i < count; ++i) {
            frame(now_ + dt);
        }
    }
    double now() const { return now_; }
    int starts() const { return starts_; }

private:
    Callback onFrame_;
    bool running_ = false;
    double now_ = 100.0;
    int starts_ = 0;
};

} // namespace umbra::testing
