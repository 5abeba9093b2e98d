/*
 * Writes announcements as log lines and parses them back in log order, leaving out lines that do
 * not start with a number.
 */
#include "platform/sim/desktop/SimAnnouncementsDevice.h"

#include "platform/sim/power/SimLogLine.h"

#include <charconv>

namespace tavrin {

bool SimAnnouncementsDevice::announce(std::string_view text, int priority) const {
    return appendSimLogLine(*machine_, log, std::to_string(priority) + " " + std::string(text));
}

std::vector<SimAnnouncementsDevice::Announcement> SimAnnouncementsDevice::announcements() const {
    std::vector<Announcement> out;
    for (const std::string& line : machine_->readLog(log)) {
        const auto space = line.find(' ');
        Announcement a;
        const char* end = line.data() + (space == std::string::npos ? line.size() : space);
        // The number must end exactly at the first space, or at the line's end: "12 Low battery"
        // gives 12 and "Low battery", while "12x Low" is skipped.
        if (std::from_chars(line.data(), end, a.priority).ptr != end) {
            continue; // not a line this device wrote
        }
        a.text = space == std::string::npos ? std::string() : line.substr(space + 1);
        out.push_back(std::move(a));
    }
    return out;
}

} // namespace tavrin
