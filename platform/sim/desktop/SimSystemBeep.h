#pragma once

#include "platform/sim/desktop/SimBeepDevice.h"

#include "Tavrin/ports/SystemBeep.h"

namespace tavrin {

// The SystemBeep port on the simulated speaker: each beep is counted in the state directory.
class SimSystemBeep final : public SystemBeep {
public:
    explicit SimSystemBeep(std::shared_ptr<SimMachine> machine) : device_(std::move(machine)) {}

    void beep() override { device_.beep(); }

private:
    SimBeepDevice device_;
};

} // namespace tavrin
