/*
 * Checks how LidAngleSensor finds its HID device, turns a report into an angle and swaps one open
 * session for another. Each test scripts a fake device, calls create, read or reopen, then checks
 * both the result and what the fake recorded about reads and closes. Failed, short and zero reads
 * all have to come back as an empty optional, so callers never see 0 as an angle. Device state is
 * shared with the fake and can be changed after the sensor exists.
 */
#include "UmbraKit/sensing/LidAngleSensor.h"
#include "unit/umbrakit/UmbraFakes.h"

#include <gtest/gtest.h>

#include <optional>

namespace umbra {
namespace {

using testing::FakeHid;

TEST(LidAngleSensor, CreationMatchesTheLidAngleDeviceAndFailsWithoutOne) {
    FakeHid hid;
    ASSERT_NE(LidAngleSensor::create(hid), nullptr);
    // The whole matching list is compared, so a criterion added, dropped or changed in create()
    // fails here.
    const HidMatching expected{
        {"VendorID", 1452}, {"ProductID", 33028}, {"PrimaryUsagePage", 32}, {"PrimaryUsage", 138}};
    EXPECT_EQ(hid.lastMatching, expected);

    FakeHid none;
    none.devices.clear();
    EXPECT_EQ(LidAngleSensor::create(none), nullptr);

    // A device that is found but will not open counts the same as an absent one: create() returns
    // null, not a sensor without a session.
    FakeHid closedDoor;
    closedDoor.device().opens = false;
    EXPECT_EQ(LidAngleSensor::create(closedDoor), nullptr);
}

TEST(LidAngleSensor, DecodesFeatureReportOne) {
    struct Case {
        const char* name;
        HidReturn rc;
        std::uint8_t lo, hi;
        std::size_t length;
        std::optional<std::uint16_t> expected;
    };
    // The angle is little-endian in bytes 1 and 2: 0x10 + 0x01 * 256 = 272. Byte 0 takes no part,
    // which is why three bytes are the least that will do.
    const Case cases[] = {
        {"44", kHidSuccess, 0x2C, 0x00, 8, 44},
        {"272", kHidSuccess, 0x10, 0x01, 8, 272},
        {"largest", kHidSuccess, 0xFF, 0xFF, 8, 65535},
        {"zero angle is a failed read", kHidSuccess, 0x00, 0x00, 8, std::nullopt},
        {"length 3 is enough", kHidSuccess, 0x2C, 0x00, 3, 44},
        {"length 2 is short", kHidSuccess, 0x2C, 0x00, 2, std::nullopt},
        {"empty report", kHidSuccess, 0x2C, 0x00, 0, std::nullopt},
        {"error code", static_cast<HidReturn>(0xE00002D8), 0x2C, 0x00, 8, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHid hid;
        auto sensor = LidAngleSensor::create(hid);
        ASSERT_NE(sensor, nullptr);
        // Set only after create() has succeeded, so the fault can show up nowhere but in the read.
        hid.device().rc = c.rc;
        hid.device().report[1] = c.lo;
        hid.device().report[2] = c.hi;
        hid.device().length = c.length;
        EXPECT_EQ(sensor->read(), c.expected);
        // One request per read(), failed ones included: there is no retry inside the call.
        ASSERT_EQ(hid.device().types.size(), 1u);
        EXPECT_EQ(hid.device().types[0], HidReportType::feature);
        EXPECT_EQ(hid.device().ids[0], 1u);
    }
}

TEST(LidAngleSensor, ReportBufferStartsZeroFilled) {
    // A device that delivers 3 bytes but writes only the report ID must not leak stale buffer contents as an angle.
    class PartialWriter final : public LidAngleHidDevice {
    public:
        HidReturn getReport(HidReportType, std::uint32_t, std::uint8_t* report, std::size_t& length) override {
            // length works both ways: the buffer's capacity on entry, the bytes delivered on
            // return.
            EXPECT_EQ(length, 8u);
            for (std::size_t i = 1; i < length; ++i) {
                EXPECT_EQ(report[i], 0) << i;
            }
            report[0] = 1;
            // Three bytes pass the length check, so the angle comes from bytes the device never
            // wrote. Zero-filled they decode to 0, which is a failed read.
            length = 3;
            return kHidSuccess;
        }
    };
    class Hid final : public LidAngleHid {
    public:
        std::unique_ptr<LidAngleHidDevice> openFirstMatching(const HidMatching&) override {
            return std::make_unique<PartialWriter>();
        }
    } hid;
    auto sensor = LidAngleSensor::create(hid);
    ASSERT_NE(sensor, nullptr);
    EXPECT_EQ(sensor->read(), std::nullopt);
}

TEST(LidAngleSensor, ReopenSwapsSessionsOnlyWhenTheNewOneOpens) {
    FakeHid hid;
    auto sensor = LidAngleSensor::create(hid);
    ASSERT_NE(sensor, nullptr);
    hid.device().setAngle(100);

    // Device vanished: reopen fails, the old session stays in service.
    auto kept = hid.devices;
    // kept shares ownership of the device states, so they can still be inspected and put back
    // after the list is emptied.
    hid.devices.clear();
    EXPECT_FALSE(sensor->reopen());
    EXPECT_EQ(hid.closes, 0);
    EXPECT_EQ(sensor->read(), 100);
    // One entry per opened session; the failed reopen added none.
    ASSERT_EQ(kept[0]->readsBySession.size(), 1u);
    EXPECT_EQ(kept[0]->readsBySession[0], 1);

    // Device back: a new session replaces the old one, which is closed.
    hid.devices = kept;
    EXPECT_TRUE(sensor->reopen());
    EXPECT_EQ(hid.closes, 1);
    EXPECT_EQ(sensor->read(), 100);
    ASSERT_EQ(kept[0]->readsBySession.size(), 2u);
    EXPECT_EQ(kept[0]->readsBySession[1], 1);

    sensor.reset();
    EXPECT_EQ(hid.closes, 2);
}

TEST(LidAngleSensor, WithTwoMatchingDevicesUsesTheFirstOnly) {
    FakeHid hid;
    // The fake starts with one device, so this one gets index 1.
    hid.devices.push_back(std::make_shared<testing::FakeHidDeviceState>());
    hid.device(0).setAngle(90);
    hid.device(1).setAngle(45);
    auto sensor = LidAngleSensor::create(hid);
    ASSERT_NE(sensor, nullptr);
    EXPECT_EQ(sensor->read(), 90);
    EXPECT_TRUE(hid.device(1).readsBySession.empty());
}

} // namespace
} // namespace umbra
