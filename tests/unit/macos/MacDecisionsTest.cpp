#include "platform/macos/logic/CfValue.h"
#include "platform/macos/logic/IOReturnText.h"
#include "platform/macos/logic/MacStatusCodes.h"
#include "platform/macos/logic/PreferenceChanges.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>

namespace tavrin::macos {
namespace {

CfValue number(int type, std::int64_t integer, double real = 0) {
    CfValue value;
    value.kind = CfValue::Kind::number;
    value.numberType = type;
    value.integer = integer;
    value.real = real;
    return value;
}

CfValue text(const std::string& s) {
    CfValue value;
    value.kind = CfValue::Kind::string;
    value.text = s;
    return value;
}

CfValue boolean(bool b) {
    CfValue value;
    value.kind = CfValue::Kind::boolean;
    value.boolean = b;
    return value;
}

// Registry properties: AppleClamshellState is a CFBoolean, the sleep reason a CFString, wake counts SInt32 and
// times Float64; what the root domain hands back as data or a dictionary is "other".
TEST(MacRegistryValue, ReadsEachCoreFoundationTypeAsTheMacShapedLogicExpects) {
    EXPECT_EQ(registryValue(boolean(true)), RegistryValue(true));
    EXPECT_EQ(registryValue(boolean(false)), RegistryValue(false));
    EXPECT_EQ(registryValue(text("Clamshell Sleep")), RegistryValue(std::string("Clamshell Sleep")));
    EXPECT_EQ(registryValue(number(3, 7)), RegistryValue(std::int64_t{7}));   // kCFNumberSInt32Type
    EXPECT_EQ(registryValue(number(4, -2)), RegistryValue(std::int64_t{-2})); // kCFNumberSInt64Type
    EXPECT_EQ(registryValue(number(6, 0, 2.5)), RegistryValue(2.5));          // kCFNumberFloat64Type
    EXPECT_EQ(registryValue(number(13, 9, 1.0)), RegistryValue(1.0));         // kCFNumberDoubleType: the real
    EXPECT_EQ(registryValue(CfValue{}), RegistryValue(RegistryOther{}));
}

TEST(MacRegistryValue, KnowsWhichNumberTypesAreReal) {
    for (int type = 1; type <= 16; ++type) {
        const bool real = type == 5 || type == 6 || type == 12 || type == 13 || type == 16;
        EXPECT_EQ(numberIsReal(type), real) << "CFNumberType " << type;
    }
}

// A power-source description keeps what the observer reads ("Current Capacity" 87, "Is Charging" true,
// "Power Source State" "AC Power") and leaves out what it never holds.
TEST(MacPowerSourceValue, KeepsScalarsAndLeavesOutOtherTypes) {
    EXPECT_EQ(powerSourceValue(number(9, 87)), PowerSources::Value(std::int64_t{87}));
    EXPECT_EQ(powerSourceValue(boolean(true)), PowerSources::Value(true));
    EXPECT_EQ(powerSourceValue(text("AC Power")), PowerSources::Value(std::string("AC Power")));
    EXPECT_EQ(powerSourceValue(number(5, 0, 0.5)), PowerSources::Value(0.5));
    EXPECT_FALSE(powerSourceValue(CfValue{}).has_value());
}

// Defaults written by the application (booleans, integers, dates) and by hand with `defaults write` (a real where
// an integer was meant, a string where a boolean was).
TEST(MacPreferenceValue, ReadsBooleansIntegersAndDatesAndNothingElse) {
    using std::chrono::system_clock;
    EXPECT_EQ(preferenceValue(boolean(true)), std::optional<PreferenceValue>(true));
    EXPECT_EQ(preferenceValue(number(4, 35)), std::optional<PreferenceValue>(std::int64_t{35}));
    EXPECT_EQ(preferenceValue(number(6, 0, 35.9)), std::optional<PreferenceValue>(std::int64_t{35}));
    EXPECT_EQ(preferenceValue(number(6, 0, -4.5)), std::optional<PreferenceValue>(std::int64_t{-4}));
    EXPECT_FALSE(preferenceValue(number(6, 0, 1e300)).has_value());
    EXPECT_FALSE(preferenceValue(number(6, 0, std::nan(""))).has_value());
    CfValue date;
    date.kind = CfValue::Kind::date;
    date.real = 1'700'000'000.5;
    const auto read = preferenceValue(date);
    ASSERT_TRUE(read && std::holds_alternative<system_clock::time_point>(*read));
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::get<system_clock::time_point>(*read).time_since_epoch())
                  .count(),
              1'700'000'000'500);
    EXPECT_FALSE(preferenceValue(text("YES")).has_value());
    EXPECT_FALSE(preferenceValue(CfValue{}).has_value());
}

// Key-value observing reports every write of a watched key, ours and `defaults write`'s alike, also one that stores
// the value already there: only a different value is a change.
TEST(MacPreferenceChanges, OnlyADifferentValueIsAChange) {
    PreferenceChanges changes;
    EXPECT_TRUE(changes.watch("staysArmed", std::nullopt));
    EXPECT_FALSE(changes.watch("staysArmed", PreferenceValue(true)));
    EXPECT_FALSE(changes.update("staysArmed", std::nullopt));
    EXPECT_TRUE(changes.update("staysArmed", PreferenceValue(true)));
    EXPECT_FALSE(changes.update("staysArmed", PreferenceValue(true)));
    EXPECT_TRUE(changes.update("staysArmed", PreferenceValue(std::int64_t{1}))); // another type is another value
    EXPECT_TRUE(changes.update("staysArmed", std::nullopt));                     // removed
    EXPECT_FALSE(changes.update("lowBatteryDisarmPercent", PreferenceValue(std::int64_t{20}))); // first sight
    EXPECT_TRUE(changes.watched("lowBatteryDisarmPercent"));
    EXPECT_TRUE(changes.update("lowBatteryDisarmPercent", PreferenceValue(std::int64_t{25})));
}

TEST(MacSigningFlags, TakesOnlyAnUnsigned32BitInteger) {
    EXPECT_EQ(signingFlags(number(3, 0x2)), std::optional<std::uint32_t>(0x2)); // kSecCodeSignatureAdhoc
    EXPECT_EQ(signingFlags(number(4, 0xffffffff)), std::optional<std::uint32_t>(0xffffffffu));
    EXPECT_FALSE(signingFlags(number(4, 0x100000000)).has_value());
    EXPECT_FALSE(signingFlags(number(3, -1)).has_value());
    EXPECT_FALSE(signingFlags(number(6, 2, 2.0)).has_value());
    EXPECT_FALSE(signingFlags(text("2")).has_value());
    EXPECT_FALSE(signingFlags(CfValue{}).has_value());
}

TEST(MacIOReturnText, NamesTheCodesTheCallsReturnAndShowsOthersInHex) {
    EXPECT_EQ(ioReturnText(0), "kIOReturnSuccess (0x00000000)");
    EXPECT_EQ(ioReturnText(static_cast<KernReturn>(0xe00002c1)), "kIOReturnNotPrivileged (0xe00002c1)");
    EXPECT_EQ(ioReturnText(static_cast<KernReturn>(0xe00002c0)), "kIOReturnNoDevice (0xe00002c0)");
    EXPECT_EQ(ioReturnText(static_cast<KernReturn>(0xe00002bc)), "kIOReturnError (0xe00002bc)");
    EXPECT_EQ(ioReturnText(static_cast<KernReturn>(0xe00002f0)), "kIOReturnNotFound (0xe00002f0)");
    EXPECT_EQ(ioReturnText(0x10000003), "MACH_SEND_INVALID_DEST (0x10000003)");
    EXPECT_EQ(ioReturnText(static_cast<KernReturn>(0xe00002ff)), "0xe00002ff");
}

TEST(MacHotKeyStatus, ExistsIsTakenAndNoOtherErrorIsOK) {
    EXPECT_EQ(hotKeyStatus(0), HotKeys::kStatusOK);
    EXPECT_EQ(hotKeyStatus(-9878), HotKeys::kStatusTaken); // eventHotKeyExistsErr
    EXPECT_EQ(hotKeyStatus(-9879), -9879);                 // eventHotKeyInvalidErr, passed through
    EXPECT_EQ(hotKeyStatus(-50), -50);                     // paramErr
}

TEST(MacHotKeyPress, ReadsTheIdentityOnlyWhenTheParameterWasRead) {
    EXPECT_EQ(pressedHotKey(0, 0x54617672, 1), std::optional<HotKeyId>(HotKeyId{0x54617672, 1}));
    EXPECT_FALSE(pressedHotKey(-9870, 0x54617672, 1).has_value()); // eventParameterNotFoundErr
}

TEST(MacHotKeyModifiers, HandsTheEventManagerOnlyItsModifierBits) {
    // Control-Option-Command: controlKey 0x1000 | optionKey 0x800 | cmdKey 0x100.
    EXPECT_EQ(carbonModifiers({.keyCode = 37, .modifiers = 0x1900}), 0x1900u);
    EXPECT_EQ(carbonModifiers({.keyCode = 37, .modifiers = 0x1900 | 0x0001 | 0x10000}), 0x1900u);
    EXPECT_EQ(carbonModifiers({.keyCode = 37, .modifiers = 0x200}), 0x200u); // shiftKey
}

TEST(MacServiceStatus, MapsSMAppServiceStatusAndReadsLaterValuesAsNotFound) {
    EXPECT_EQ(loginItemStatus(0), LoginItems::Status::notRegistered);
    EXPECT_EQ(loginItemStatus(1), LoginItems::Status::enabled);
    EXPECT_EQ(loginItemStatus(2), LoginItems::Status::requiresApproval);
    EXPECT_EQ(loginItemStatus(3), LoginItems::Status::notFound);
    EXPECT_EQ(loginItemStatus(4), LoginItems::Status::notFound);
    EXPECT_EQ(loginItemStatus(-1), LoginItems::Status::notFound);
}

TEST(MacThermalState, MapsProcessInfoThermalStateAndUnknownToNominal) {
    EXPECT_EQ(thermalPressure(0), ThermalPressure::nominal);
    EXPECT_EQ(thermalPressure(1), ThermalPressure::fair);
    EXPECT_EQ(thermalPressure(2), ThermalPressure::serious);
    EXPECT_EQ(thermalPressure(3), ThermalPressure::critical);
    EXPECT_EQ(thermalPressure(4), ThermalPressure::nominal);
    EXPECT_EQ(thermalPressure(-1), ThermalPressure::nominal);
}

TEST(MacEventSourceState, AsksTheHardwareAndTheSessionStatesApart) {
    EXPECT_EQ(eventSourceStateId(umbra::EventSourceState::hidSystem), 1);       // kCGEventSourceStateHIDSystemState
    EXPECT_EQ(eventSourceStateId(umbra::EventSourceState::combinedSession), 0); // ...CombinedSessionState
}

} // namespace
} // namespace tavrin::macos
