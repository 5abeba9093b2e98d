#pragma once

#include "platform/sim/machine/SimMachine.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

// The update framework's side of the simulated MacBook, in the document "updates": the framework's own
// preferences (automatic checks and downloads, the skipped version, the last scheduled check) and what a test
// reads or sets: whether the framework reports a run in progress, and how many checks of each kind started.
class SimUpdatesDevice {
public:
    static constexpr std::string_view document = "updates";

    struct State {
        bool automaticChecks = true;
        // Never set follows automaticChecks, as the framework's own preferences do.
        std::optional<bool> automaticDownloads;
        bool busy = false;
        int backgroundChecks = 0;
        int userChecks = 0;
        std::string skippedVersion;
        std::string lastScheduledCheck; // ISO 8601, empty for none
        std::string lastCheck;          // when any check last started, empty for none

        bool downloads() const { return automaticDownloads.value_or(automaticChecks); }
    };

    explicit SimUpdatesDevice(std::shared_ptr<SimMachine> machine) : machine_(std::move(machine)) {}

    // The state; the fresh one when the document does not exist, none (and error) when it cannot be read.
    std::optional<State> state(std::string& error) const;
    SimStatus change(const std::function<void(State&)>& fn) const;

private:
    std::shared_ptr<SimMachine> machine_;
};

} // namespace tavrin
