#pragma once

#include "platform/sim/machine/SimMachine.h"

#include <memory>
#include <string_view>

namespace tavrin {

// The simulated system's menu-bar settings, in the document "menubar": the appearance ({"appearance": "dark"}) and
// whether the status items are pushed out of the visible bar ({"hidden": true}, as behind a notch).
class SimMenuBarDevice {
public:
    static constexpr std::string_view document = "menubar";

    struct State {
        bool dark = false;
        bool hidden = false;
        std::string error;
    };

    explicit SimMenuBarDevice(std::shared_ptr<SimMachine> machine) : machine_(std::move(machine)) {}

    State state() const;
    SimStatus setDark(bool dark) const;
    SimStatus setHidden(bool hidden) const;

private:
    std::shared_ptr<SimMachine> machine_;
};

} // namespace tavrin
