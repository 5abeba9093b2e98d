#include "platform/linux/ThermalNetlinkEvent.h"

#include <linux/thermal.h>
#include <netlink/genl/genl.h>
#include <netlink/msg.h>

#include <climits>
#include <cstring>

namespace tavrin {

namespace {

ThermalNetlinkEvent::Kind kindOf(std::uint8_t command) {
    using Kind = ThermalNetlinkEvent::Kind;
    switch (command) {
    case THERMAL_GENL_EVENT_TZ_CREATE:
        return Kind::zoneCreated;
    case THERMAL_GENL_EVENT_TZ_DELETE:
        return Kind::zoneDeleted;
    case THERMAL_GENL_EVENT_TZ_DISABLE:
        return Kind::zoneDisabled;
    case THERMAL_GENL_EVENT_TZ_ENABLE:
        return Kind::zoneEnabled;
    case THERMAL_GENL_EVENT_TZ_TRIP_UP:
        return Kind::tripUp;
    case THERMAL_GENL_EVENT_TZ_TRIP_DOWN:
        return Kind::tripDown;
    case THERMAL_GENL_EVENT_TZ_TRIP_CHANGE:
        return Kind::tripChanged;
    case THERMAL_GENL_EVENT_TZ_TRIP_ADD:
        return Kind::tripAdded;
    case THERMAL_GENL_EVENT_TZ_TRIP_DELETE:
        return Kind::tripDeleted;
    default:
        return Kind::other;
    }
}

} // namespace

std::vector<ThermalNetlinkEvent> ThermalNetlinkEvent::parse(std::span<const std::uint8_t> datagram,
                                                            std::uint16_t familyId) {
    std::vector<ThermalNetlinkEvent> events;
    if (datagram.empty() || datagram.size() > INT_MAX) {
        return events;
    }
    // libnl's walkers take mutable headers at netlink's 4-byte alignment: a copy in words.
    std::vector<std::uint32_t> words((datagram.size() + sizeof(std::uint32_t) - 1) / sizeof(std::uint32_t));
    std::memcpy(words.data(), datagram.data(), datagram.size());
    int remaining = static_cast<int>(datagram.size());
    for (auto* message = reinterpret_cast<nlmsghdr*>(words.data()); nlmsg_ok(message, remaining);
         message = nlmsg_next(message, &remaining)) {
        if (message->nlmsg_type != familyId || !genlmsg_valid_hdr(message, 0)) {
            continue;
        }
        const auto* header = static_cast<const genlmsghdr*>(nlmsg_data(message));
        events.push_back(ThermalNetlinkEvent{kindOf(header->cmd)});
    }
    return events;
}

} // namespace tavrin
