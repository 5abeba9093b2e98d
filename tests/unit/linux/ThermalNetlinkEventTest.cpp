#include "platform/linux/ThermalNetlinkEvent.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tavrin {
namespace {

using Kind = ThermalNetlinkEvent::Kind;
using ::testing::ElementsAreArray;

constexpr std::uint16_t family = 0x1a;

// Bytes as the kernel lays them out on a little-endian machine, from hex with spaces.
std::vector<std::uint8_t> bytes(const std::string& hex) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size();) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

// nlmsghdr (length, type = family 0x1a, flags, sequence, port 0), genlmsghdr (command, version 1), then attributes.
// Trip up: zone 0, trip 1, at 91.000 degrees.
const std::string tripUp = "2c000000 1a00 0000 00000000 00000000  05010000"
                           "  0800 0200 00000000  0800 0400 01000000  0800 0300 78630100";
// Trip down: zone 0, trip 1, at 80.000 degrees.
const std::string tripDown = "2c000000 1a00 0000 00000000 00000000  06010000"
                             "  0800 0200 00000000  0800 0400 01000000  0800 0300 80380100";
// Zone created: zone 3, named "acpitz".
const std::string zoneCreate = "28000000 1a00 0000 00000000 00000000  01010000"
                               "  0800 0200 03000000  0b00 0a00 61637069747a00 00";
// A cooling device's new state: cooling device 2 at state 1.
const std::string coolingState = "24000000 1a00 0000 00000000 00000000  0c010000"
                                 "  0800 0f00 02000000  0800 1000 01000000";

std::vector<Kind> kindsOf(const std::string& hex) {
    // At an odd address, as a byte buffer may be.
    std::vector<std::uint8_t> storage = bytes("00" + hex);
    std::vector<Kind> kinds;
    for (const ThermalNetlinkEvent& e : ThermalNetlinkEvent::parse(std::span(storage).subspan(1), family)) {
        kinds.push_back(e.kind);
    }
    return kinds;
}

TEST(ThermalNetlinkEvent, DatagramsOfTheKernelsThermalFamily) {
    struct Case {
        const char* name;
        std::string hex;
        std::vector<Kind> expected;
    };
    const Case cases[] = {
        {"trip up", tripUp, {Kind::tripUp}},
        {"trip down", tripDown, {Kind::tripDown}},
        {"zone created", zoneCreate, {Kind::zoneCreated}},
        {"cooling device state", coolingState, {Kind::other}},
        {"two in one datagram", tripUp + tripDown, {Kind::tripUp, Kind::tripDown}},
        {"another family's message skipped",
         "14000000 1b00 0000 00000000 00000000  05010000" + tripDown,
         {Kind::tripDown}},
        {"too short for its generic header, skipped", "10000000 1a00 0000 00000000 00000000" + tripUp, {Kind::tripUp}},
        {"cut short", tripUp.substr(0, 60), {}},
        {"length past the datagram's end", "ff000000" + tripUp.substr(8), {}},
        {"length shorter than a header", "08000000 1a00 0000 00000000 00000000  05010000", {}},
        {"a good message, then a truncated one", tripUp + "2c000000 1a00", {Kind::tripUp}},
        {"garbage", "68656c6c6f20776f726c64", {}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THAT(kindsOf(c.hex), ElementsAreArray(c.expected));
    }
}

// The kernel's event numbers: 1 to 9 are about zones and their trip points; 10 to 14 (cooling devices, governors, CPU
// capabilities), 0 and newer ones are not.
TEST(ThermalNetlinkEvent, ZoneAndTripNoticesByTheKernelsNumbers) {
    for (int command = 0; command <= 20; ++command) {
        SCOPED_TRACE(command);
        char hex[64];
        std::snprintf(hex, sizeof hex, "14000000 1a00 0000 00000000 00000000  %02x010000", command);
        std::vector<std::uint8_t> datagram = bytes(hex);
        const std::vector<ThermalNetlinkEvent> events = ThermalNetlinkEvent::parse(datagram, family);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].concernsZones(), command >= 1 && command <= 9);
    }
}

} // namespace
} // namespace tavrin
