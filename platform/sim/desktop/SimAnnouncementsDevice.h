#pragma once

#include "platform/sim/machine/SimMachine.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

// The simulated MacBook's screen reader: every accessibility announcement appends one line, "PRIORITY TEXT", to
// "announcements.log".
class SimAnnouncementsDevice {
public:
    static constexpr std::string_view log = "announcements";

    struct Announcement {
        std::string text;
        int priority = 0;
    };

    explicit SimAnnouncementsDevice(std::shared_ptr<SimMachine> machine) : machine_(std::move(machine)) {}

    bool announce(std::string_view text, int priority) const;
    // What was announced since the machine was fresh, in order.
    std::vector<Announcement> announcements() const;

private:
    std::shared_ptr<SimMachine> machine_;
};

} // namespace tavrin
