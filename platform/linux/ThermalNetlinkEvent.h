#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tavrin {

// A notice of the kernel's thermal generic-netlink family ("thermal"), from its "event" multicast group.
struct ThermalNetlinkEvent {
    enum class Kind {
        zoneCreated,
        zoneDeleted,
        zoneDisabled,
        zoneEnabled,
        tripUp,
        tripDown,
        tripChanged,
        tripAdded,
        tripDeleted,
        other, // cooling devices, governors, CPU capabilities, or a kind newer than this code
    };

    Kind kind = Kind::other;

    // Whether the zones' readings may have moved: a zone or one of its trip points.
    bool concernsZones() const { return kind != Kind::other; }

    // The events of one datagram, in order: each message of the family whose id is given that holds a generic netlink
    // header. Another family's messages and ones too short for the header are skipped; a message that runs past the
    // datagram's end ends the walk.
    static std::vector<ThermalNetlinkEvent> parse(std::span<const std::uint8_t> datagram, std::uint16_t familyId);
};

} // namespace tavrin
