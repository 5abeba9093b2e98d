#pragma once

#include "platform/sim/machine/SimMachine.h"

#include <memory>
#include <string>
#include <vector>

namespace tavrin {

// The alerts the application showed on the simulated MacBook, one title per line in "alerts.log".
class SimAlertsDevice {
public:
    static constexpr std::string_view log = "alerts";

    explicit SimAlertsDevice(std::shared_ptr<SimMachine> machine) : machine_(std::move(machine)) {}

    bool record(const std::string& title) const;
    std::vector<std::string> titles() const { return machine_->readLog(log); }
    SimStatus clear() const { return machine_->truncateLog(log); }

private:
    std::shared_ptr<SimMachine> machine_;
};

} // namespace tavrin
