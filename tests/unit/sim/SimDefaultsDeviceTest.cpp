/*
 * Checks how the simulated defaults store turns text into typed values and back, and how it and
 * the simulated notification center keep their state in a machine directory. The parsing and
 * formatting tests need no machine. The storage tests open one in a temporary directory, act
 * through a device and read the state back, in the defaults test through a second machine opened
 * on the same directory. Failures are reported by a status or an error string, so each setup step
 * is asserted before the next one relies on it.
 */
#include "platform/sim/machine/SimDefaultsDevice.h"
#include "platform/sim/machine/SimNotificationCenterDevice.h"
#include "unit/sim/SimTestDir.h"

#include <gtest/gtest.h>

#include <QJsonObject>

namespace tavrin {
namespace {

using testing::SimTestDir;
using Date = std::chrono::system_clock::time_point;

// Counts seconds from the Unix epoch, which is what system_clock uses.
Date utc(std::int64_t seconds) {
    return Date(std::chrono::seconds(seconds));
}

// 2026-12-20T21:42:37Z
constexpr std::int64_t sampleSeconds = 1797802957;

TEST(SimDefaultsDevice, ParsesTheDefaultsToolValues) {
    struct Case {
        const char* text;
        // An empty type lets the text decide; a named type forces the reading, so "15" is an
        // integer as "int" but an error as "date".
        const char* type;
        std::optional<SimDefaultsValue> expected;
    };
    const Case cases[] = {
        {"true", "", true},
        {"NO", "", false},
        {"yes", "", true},
        {"42", "", std::int64_t{42}},
        {"-7", "", std::int64_t{-7}},
        {"9223372036854775807", "", std::int64_t{9223372036854775807}},
        {"99999999999999999999", "", std::nullopt}, // out of range, not silently clamped
        {"12abc", "", std::nullopt},
        {" 5", "", std::nullopt},
        {"hello", "", std::nullopt},
        {"", "", std::nullopt},
        {"2026-12-20T21:42:37Z", "", utc(sampleSeconds)},
        {"2026-12-20T23:42:37+02:00", "", utc(sampleSeconds)},
        {"2026-12-20T21:42:37.250Z", "", Date(std::chrono::milliseconds(sampleSeconds * 1000 + 250))},
        {"2026-12-20T21:42:37", "", utc(sampleSeconds)}, // no offset: UTC
        {"2026-12-20 21:42:37 +0000", "", utc(sampleSeconds)},
        {"2026-12-20 22:42:37 +0100", "", utc(sampleSeconds)},
        {"2026-13-45T99:00:00Z", "", std::nullopt},
        {"1", "bool", true},
        {"maybe", "bool", std::nullopt},
        {"true", "int", std::nullopt},
        {"15", "int", std::int64_t{15}},
        {"15", "date", std::nullopt},
        {"x", "string", std::nullopt}, // unknown type
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.type);
        std::string error;
        // The error string is new in each pass, so a message left by an earlier case cannot
        // satisfy the check below.
        const auto parsed = SimDefaultsDevice::parse(c.text, c.type, error);
        EXPECT_EQ(parsed, c.expected);
        // A value and an error exclude each other: the message is empty exactly when parsing
        // succeeded.
        EXPECT_EQ(parsed.has_value(), error.empty()) << error;
    }
}

TEST(SimDefaultsDevice, PrintsValuesAsTheDefaultsToolDoes) {
    EXPECT_EQ(SimDefaultsDevice::format(true), "1");
    EXPECT_EQ(SimDefaultsDevice::format(false), "0");
    EXPECT_EQ(SimDefaultsDevice::format(std::int64_t{-3}), "-3");
    // This form is also in the parse table above, so a printed date can be read back to the same
    // second.
    EXPECT_EQ(SimDefaultsDevice::format(utc(sampleSeconds)), "2026-12-20 21:42:37 +0000");
}

TEST(SimDefaultsDevice, StoresEveryTypeAndKeepsEntriesItDoesNotKnow) {
    SimTestDir t;
    std::string error;
    auto machine = SimMachine::open(t.state(), error);
    ASSERT_TRUE(machine) << error;
    // An entry of another type, as another tool might have written it.
    ASSERT_TRUE(machine
                    ->update("defaults",
                             [](QJsonObject& doc) {
                                 // Each entry is an object whose single key names the type, here
                                 // "string", which the typed interface does not read.
                                 doc.insert("values", QJsonObject{{"note", QJsonObject{{"string", "keep"}}}});
                                 return true;
                             })
                    .ok);
    SimDefaultsDevice store(machine);
    ASSERT_TRUE(store.write("staysArmed", true).ok);
    // 2 to the power of 60 is 1152921504606846976, far beyond 32 bits, so a narrowing on the way
    // to the file or back would show.
    ASSERT_TRUE(store.write("lowBatteryDisarmPercent", std::int64_t{1} << 60).ok);
    ASSERT_TRUE(store.write("lastBackgroundUpdateCheck", utc(sampleSeconds)).ok);
    ASSERT_TRUE(store.remove("staysArmed").ok);
    // Writing after a removal has to bring the key back, with the new value and not the earlier
    // true.
    ASSERT_TRUE(store.write("staysArmed", false).ok);

    const SimDefaultsSnapshot snapshot = SimDefaultsDevice(SimMachine::open(t.state(), error)).read();
    ASSERT_TRUE(snapshot.ok()) << snapshot.error;
    // Three, not four: "note" is left out of the snapshot because of its type, while the raw read
    // further down shows it is still in the document.
    EXPECT_EQ(snapshot.values.size(), 3u);
    EXPECT_EQ(snapshot.values.at("staysArmed"), SimDefaultsValue(false));
    EXPECT_EQ(snapshot.values.at("lowBatteryDisarmPercent"), SimDefaultsValue(std::int64_t{1} << 60));
    EXPECT_EQ(snapshot.values.at("lastBackgroundUpdateCheck"), SimDefaultsValue(utc(sampleSeconds)));
    EXPECT_EQ(machine->read("defaults").object.value("values").toObject().value("note").toObject().value("string"),
              "keep");
    EXPECT_FALSE(store.write("", true).ok);
    // A key may be neither empty nor contain a line break; both are refused with a failed status.
    EXPECT_FALSE(store.write("bad\nkey", true).ok);
}

TEST(SimNotificationCenterDevice, ReplacesByIdentifierRemovesAndObeysAuthorization) {
    SimTestDir t;
    std::string error;
    auto machine = SimMachine::open(t.state(), error);
    ASSERT_TRUE(machine) << error;
    SimNotificationCenterDevice center(machine);
    EXPECT_TRUE(center.requestAuthorization(68));
    ASSERT_TRUE(center.deliver({"com.velmar.tavrin.a", "First", "one", std::nullopt}).ok);
    ASSERT_TRUE(center.deliver({"com.velmar.tavrin.b", "Other", "two", std::nullopt}).ok);
    // A repeated identifier drops the old entry and appends the new one, so "b" moves to index 0
    // and "Again" ends up at index 1.
    ASSERT_TRUE(center.deliver({"com.velmar.tavrin.a", "Again", "three", std::nullopt}).ok);
    auto s = center.state();
    ASSERT_EQ(s.delivered.size(), 2u);
    EXPECT_EQ(s.delivered[0].identifier, "com.velmar.tavrin.b");
    EXPECT_EQ(s.delivered[1].title, "Again");
    EXPECT_EQ(s.authorizationRequests, 1);
    EXPECT_EQ(s.lastRequestedOptions, 68u);

    // An identifier that was not delivered is no error, but it is not recorded as removed either.
    ASSERT_TRUE(center.removeDelivered({"com.velmar.tavrin.a", "com.velmar.tavrin.none"}).ok);
    s = center.state();
    ASSERT_EQ(s.delivered.size(), 1u);
    EXPECT_EQ(s.removed, std::vector<std::string>{"com.velmar.tavrin.a"});

    ASSERT_TRUE(center.setAuthorized(false).ok);
    EXPECT_FALSE(center.requestAuthorization(68));
    // Delivery without authorization still reports success. The notification is dropped, and the
    // one entry left is "b".
    ASSERT_TRUE(center.deliver({"com.velmar.tavrin.c", "Denied", "dropped", std::nullopt}).ok);
    EXPECT_EQ(center.state().delivered.size(), 1u);
}

} // namespace
} // namespace tavrin
