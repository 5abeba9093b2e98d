#pragma once

#include "Tavrin/ports/DisplaySleep.h"

#include <QObject>

#include <memory>
#include <string>

namespace tavrin {

// Turns the displays off through the X server's DPMS extension (what "xset dpms force off" does): DPMS is enabled
// when it was off, the power level forced to Off, and the request succeeds when the server then reports Off. Any
// input turns them back on. Each request opens a connection of its own to the display.
class X11DisplaySleep final : public DisplaySleep {
public:
    // display is ":N" (or empty for $DISPLAY).
    explicit X11DisplaySleep(std::string display);
    ~X11DisplaySleep() override;

    // Whether the display's server offers DPMS (Xvfb and many remote servers do not); false when it cannot be opened.
    static bool available(const std::string& display);

    std::string name() const override { return "dpms force off"; }
    DisplaySleepStart turnOff(std::function<void(const DisplaySleepEnd&)> done) override;

private:
    std::string display_;
    // Context of the completions queued for the main thread; pending ones die with it.
    std::unique_ptr<QObject> context_ = std::make_unique<QObject>();
};

} // namespace tavrin
