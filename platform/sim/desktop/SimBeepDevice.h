#pragma once

#include "platform/sim/machine/SimMachine.h"

#include <memory>
#include <string_view>

namespace tavrin {

// The simulated MacBook's speaker: every system beep appends one line to "beeps.log".
class SimBeepDevice {
public:
    static constexpr std::string_view log = "beeps";

    explicit SimBeepDevice(std::shared_ptr<SimMachine> machine) : machine_(std::move(machine)) {}

    bool beep() const;
    // How many times the beep sounded since the machine was fresh.
    std::size_t count() const { return machine_->readLog(log).size(); }

private:
    std::shared_ptr<SimMachine> machine_;
};

} // namespace tavrin
