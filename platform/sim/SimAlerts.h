#pragma once

#include "platform/sim/SimAlertsDevice.h"

#include "Tavrin/ports/Alerts.h"

namespace tavrin {

// Alerts on the simulated MacBook: nothing is drawn; each alert's title is recorded so that tests see it.
class SimAlerts final : public Alerts {
public:
    explicit SimAlerts(std::shared_ptr<SimMachine> machine) : device_(std::move(machine)) {}

    void showAlert(const Alert& alert, QWidget* window) override {
        (void)window;
        device_.record(alert.title);
    }

private:
    SimAlertsDevice device_;
};

} // namespace tavrin
