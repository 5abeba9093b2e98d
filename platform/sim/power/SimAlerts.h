#pragma once

#include "platform/sim/power/SimAlertsDevice.h"

#include "Tavrin/ports/Alerts.h"

#include <memory>

namespace tavrin {

// Alerts on the simulated MacBook: each alert's title is recorded so that tests see it, then the alert is handed to
// screen, when given, so that a person running the simulated machine sees it as well. Never blocks, as long as
// screen does not.
class SimAlerts final : public Alerts {
public:
    explicit SimAlerts(std::shared_ptr<SimMachine> machine, std::unique_ptr<Alerts> screen = nullptr)
        : device_(std::move(machine)), screen_(std::move(screen)) {}

    void showAlert(const Alert& alert, QWidget* window) override {
        // Recorded first: whatever the screen does, tavrin-sim alerts lists every alert the application showed.
        device_.record(alert.title);
        if (screen_) {
            screen_->showAlert(alert, window);
        }
    }

private:
    SimAlertsDevice device_;
    std::unique_ptr<Alerts> screen_;
};

} // namespace tavrin
