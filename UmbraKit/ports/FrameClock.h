#pragma once

#include <functional>

namespace umbra {

// A per-refresh callback with the frame's timestamp, in seconds on a clock that only moves forward and is never 0.
// The production clock follows the display's refresh; tests turn frames by hand.
class FrameClock {
public:
    using Callback = std::function<void(double timestamp)>;

    FrameClock() = default;
    FrameClock(const FrameClock&) = delete;
    FrameClock& operator=(const FrameClock&) = delete;
    virtual ~FrameClock() = default;

    // Starts calling onFrame once per refresh on the calling (main) thread, replacing any earlier callback.
    virtual void start(Callback onFrame) = 0;
    // Stops; no callback runs after this returns.
    virtual void stop() = 0;
    virtual bool running() const = 0;
};

} // namespace umbra
