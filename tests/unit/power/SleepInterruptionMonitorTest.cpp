/*
 * Checks how the monitor tells an outside program's software sleep from other sleeps while a
 * session is armed, and how it reports one afterwards. The fixture's hooks read its own fields, so
 * a test sets those fields, calls noteSystemWillSleep, looks at the pending identifier and then
 * calls showPendingInterruption, which raises the alert and clears what was pending. That last
 * call matters inside loops, because a pending interruption is kept when further sleeps arrive.
 * The closing test covers the step before this: turning the root domain's loosely typed properties
 * into a SleepInfo.
 */
#include "Tavrin/power/SleepInterruptionMonitor.h"
#include "fakes/VirtualTime.h"
#include "platform/macshaped/SleepInfo.h"
#include "unit/power/PowerFakes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tavrin {
namespace {

using ::testing::ElementsAre;
using testing::FakeAlerts;
using testing::FakeWorkspace;
using testing::RegistryRootDomain;

// The monitor is told that this is its own pid. A sleep requested by it is the application's doing
// and must not be recorded.
constexpr std::int32_t kOwnPid = 4242;

class SleepInterruptionTest : public ::testing::Test {
protected:
    testing::VirtualTime time;
    FakeWorkspace workspace;
    FakeAlerts alerts;
    // When false, the readSleepInfo hook returns no SleepInfo at all, which differs from a
    // SleepInfo whose fields are empty.
    bool controllerExists = true;
    bool armed = true;
    SleepInfo info;
    // Empty means that the application has not asked for display sleep, so no sleep can be excused
    // as its own request.
    std::optional<DisplaySleepRequest> ownRequest;
    QWidget* settingsWindow = nullptr;
    std::vector<std::string> logs;
    // Declared after the fields it works with: members are built in order and destroyed in
    // reverse, so the fakes exist before the monitor and outlast it. The hooks capture the fixture
    // and read its fields at each call, so a test may change them after the monitor is built.
    SleepInterruptionMonitor monitor{workspace, alerts, time, kOwnPid,
                                     SleepInterruptionMonitor::Hooks{
                                         .readSleepInfo = [this]() -> std::optional<SleepInfo> {
                                             if (!controllerExists) {
                                                 return std::nullopt;
                                             }
                                             return info;
                                         },
                                         .isArmed = [this] { return armed; },
                                         .lastDisplaySleepRequest = [this] { return ownRequest; },
                                         .settingsWindow = [this] { return settingsWindow; },
                                         .log = [this](const std::string& line) { logs.push_back(line); },
                                     }};

    // Only prepares what the hook will return; the monitor learns of it when the test calls
    // noteSystemWillSleep. Passing std::nullopt as the uuid leads to the identifier made from the
    // pid.
    void softwareSleep(std::int32_t pid, std::optional<std::string> uuid = "A1B2-UUID") {
        info = SleepInfo{"Software Sleep", pid, std::move(uuid)};
    }
};

// Runs one sleep per row through the whole decision. The reason must be software sleep, ignoring
// case and surrounding white space, the session must be armed and the requester must be a positive
// pid other than our own. After that the requester's bundle identifier decides, and its path
// counts only when there is no identifier.
TEST_F(SleepInterruptionTest, Classification) {
    struct Case {
        const char* name;
        std::optional<std::string> reason;
        std::optional<std::int32_t> pid;
        std::optional<std::string> bundleID;
        std::optional<std::string> path;
        bool armed;
        // Whether the row's sleep must leave an interruption pending and write a log line.
        bool recorded;
    };
    // Rows differ from a recorded case in as few fields as possible, so a failure points at one
    // rule. Apple's own identifiers are left out except for the automation tools, which are
    // matched with exact case: com.apple.Automator is recorded, com.apple.automator is not. Paths
    // under /usr/libexec and /System are left out too, while /usr/bin/pmset is recorded, and
    // /opt/System/x shows that a match further along the path does not count.
    const Case cases[] = {
        {"lower case with a trailing line break", "software sleep\n", 900, "org.example.Scheduler", std::nullopt, true,
         true},
        {"surrounding spaces and mixed case", "  SOFTWARE sleep\t", 900, "org.example.Scheduler", std::nullopt, true,
         true},
        {"idle sleep", "Idle Sleep", 900, "org.example.Scheduler", std::nullopt, true, false},
        {"clamshell sleep", "Clamshell Sleep", 900, std::nullopt, "/opt/tools/sleeper", true, false},
        {"no reason", std::nullopt, 900, "org.example.Scheduler", std::nullopt, true, false},
        {"not armed", "Software Sleep", 900, "org.example.Scheduler", std::nullopt, false, false},
        {"no requester", "Software Sleep", std::nullopt, "org.example.Scheduler", std::nullopt, true, false},
        {"requester pid 0", "Software Sleep", 0, std::nullopt, std::nullopt, true, false},
        {"requester pid negative", "Software Sleep", -3, std::nullopt, std::nullopt, true, false},
        {"requester is this process", "Software Sleep", kOwnPid, "org.example.Other", std::nullopt, true, false},
        {"Shortcuts", "Software Sleep", 900, "com.apple.Shortcuts", std::nullopt, true, true},
        {"shortcuts lower case", "Software Sleep", 900, "com.apple.shortcuts", std::nullopt, true, true},
        {"Automator", "Software Sleep", 900, "com.apple.Automator", std::nullopt, true, true},
        {"Script Editor", "Software Sleep", 900, "com.apple.ScriptEditor2", std::nullopt, true, true},
        {"System Events", "Software Sleep", 900, "com.apple.systemevents", std::nullopt, true, true},
        {"automation identifiers are case-sensitive", "Software Sleep", 900, "com.apple.automator", std::nullopt, true,
         false},
        {"other system application", "Software Sleep", 900, "com.apple.finder", "/opt/anywhere", true, false},
        {"bundle identifier decides over the path", "Software Sleep", 900, "org.example.App",
         "/System/Library/CoreServices/x", true, true},
        {"libexec path", "Software Sleep", 900, std::nullopt, "/usr/libexec/powerd", true, false},
        {"System path", "Software Sleep", 900, std::nullopt, "/System/Library/CoreServices/loginwindow", true, false},
        {"local tool", "Software Sleep", 900, std::nullopt, "/usr/local/bin/sleepwatcher", true, true},
        {"pmset", "Software Sleep", 900, std::nullopt, "/usr/bin/pmset", true, true},
        {"osascript", "Software Sleep", 900, std::nullopt, "/usr/bin/osascript", true, true},
        {"no identifier and no path", "Software Sleep", 900, std::nullopt, std::nullopt, true, true},
        {"prefix must match at the start", "Software Sleep", 900, std::nullopt, "/opt/System/x", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Most rows reuse pid 900, so an identifier or path left from the row before would decide
        // this one.
        workspace.bundleIDs.clear();
        workspace.paths.clear();
        // Without a pid there is no key to file the identifier under; the "no requester" row
        // therefore leaves the workspace empty.
        if (c.pid && c.bundleID) {
            workspace.bundleIDs[*c.pid] = *c.bundleID;
        }
        if (c.pid && c.path) {
            workspace.paths[*c.pid] = *c.path;
        }
        armed = c.armed;
        logs.clear();
        // Built directly instead of through softwareSleep, because the rows vary the reason and
        // may leave out the pid.
        info = SleepInfo{c.reason, c.pid, "UUID-1"};
        monitor.noteSystemWillSleep();
        EXPECT_EQ(monitor.pendingSleepInterruptionID().has_value(), c.recorded);
        // The log follows the same decision as the pending identifier: one line for a recorded
        // sleep, silence for the rest. A recorded row must have a pid, since the expected line
        // dereferences it.
        if (c.recorded) {
            EXPECT_THAT(logs, ElementsAre("armed session interrupted by external software sleep (requester pid " +
                                          std::to_string(*c.pid) + ")"));
        } else {
            EXPECT_TRUE(logs.empty());
        }
        // Clears the pending interruption. Without this the next row that expects nothing would
        // still find the earlier one.
        monitor.showPendingInterruption();
    }
}

// A sleep that follows the application's own display sleep request is excused for fifteen seconds,
// the fifteenth included. The pmset path matters: it would be recorded on its own, so a false row
// can only come from the request.
TEST_F(SleepInterruptionTest, OwnDisplaySleepRequestWithinFifteenSeconds) {
    workspace.paths[777] = "/usr/bin/pmset";
    // 15 is the last excused value and 16 the first recorded one. -1 puts the request one second
    // in the future, and such a request excuses nothing.
    const std::pair<int, bool> cases[] = {{0, false}, {10, false}, {15, false}, {16, true}, {20, true}, {-1, true}};
    for (const auto& [secondsAgo, recorded] : cases) {
        SCOPED_TRACE(secondsAgo);
        ownRequest = DisplaySleepRequest{777, time.now() - std::chrono::seconds(secondsAgo)};
        softwareSleep(777);
        monitor.noteSystemWillSleep();
        EXPECT_EQ(monitor.pendingSleepInterruptionID().has_value(), recorded);
        // Empties the pending slot so that a recorded row does not show up in the next.
        monitor.showPendingInterruption();
    }
}

// The request is as fresh as it can be, but it names pid 777 while pid 778 caused the sleep. Both
// the age and the pid have to fit.
TEST_F(SleepInterruptionTest, OwnRequestOfAnotherPidDoesNotExcuse) {
    workspace.paths[778] = "/usr/bin/pmset";
    ownRequest = DisplaySleepRequest{777, time.now()};
    softwareSleep(778);
    monitor.noteSystemWillSleep();
    EXPECT_TRUE(monitor.pendingSleepInterruptionID().has_value());
}

// The sleep's UUID identifies the interruption when there is one; otherwise the identifier is
// built from the requester, as in "pid:901".
TEST_F(SleepInterruptionTest, PendingIdentifier) {
    softwareSleep(900, "5E1F-UUID");
    monitor.noteSystemWillSleep();
    EXPECT_EQ(monitor.pendingSleepInterruptionID(), "5E1F-UUID");
    // Needed before the second half: while the first interruption is pending, the sleep of pid 901
    // would not replace it.
    monitor.showPendingInterruption();

    softwareSleep(901, std::nullopt);
    monitor.noteSystemWillSleep();
    EXPECT_EQ(monitor.pendingSleepInterruptionID(), "pid:901");
}

// The first interruption wins until it is shown. The second sleep neither replaces its identifier
// nor adds a log line.
TEST_F(SleepInterruptionTest, TwoSleepsBeforeOneWakeShowOneAlert) {
    softwareSleep(900, "FIRST");
    monitor.noteSystemWillSleep();
    softwareSleep(901, "SECOND");
    monitor.noteSystemWillSleep();
    EXPECT_EQ(monitor.pendingSleepInterruptionID(), "FIRST");
    EXPECT_EQ(logs.size(), 1u);

    monitor.showPendingInterruption();
    // By now nothing is pending, so the repeated call must add no second alert.
    monitor.showPendingInterruption();
    // An assertion that stops the test, since the lines after it index the first alert.
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].title, "Tavrin session interrupted");
    EXPECT_EQ(alerts.shown[0].buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(alerts.shown[0].symbolName, "moon.zzz.fill");
    EXPECT_FALSE(monitor.pendingSleepInterruptionID().has_value());
}

TEST_F(SleepInterruptionTest, AlertGoesToTheSettingsWindowWhenThereIsOne) {
    // A made-up address that serves only for comparison. Nothing on this path may dereference it.
    auto* window = reinterpret_cast<QWidget*>(0x1000);
    settingsWindow = window;
    softwareSleep(900);
    monitor.noteSystemWillSleep();
    monitor.showPendingInterruption();
    ASSERT_EQ(alerts.windows.size(), 1u);
    EXPECT_EQ(alerts.windows[0], window);
}

// The session still counts as armed and the sleep would otherwise be recorded, so the missing
// SleepInfo alone has to stop it. Showing afterwards must stay without effect as well.
TEST_F(SleepInterruptionTest, NothingWithoutController) {
    controllerExists = false;
    softwareSleep(900);
    monitor.noteSystemWillSleep();
    monitor.showPendingInterruption();
    EXPECT_FALSE(monitor.pendingSleepInterruptionID().has_value());
    EXPECT_TRUE(alerts.shown.empty());
}

// Each property is taken only when its value has a fitting type; otherwise the field stays empty,
// with no attempt to convert. The string "812" is therefore no pid.
TEST(SleepInfo, ReadsTheRootDomainPropertiesByType) {
    struct Case {
        const char* name;
        std::map<std::string, RegistryValue> properties;
        std::optional<std::string> reason;
        std::optional<std::int32_t> pid;
        std::optional<std::string> uuid;
    };
    // Numbers are narrowed, not rejected: 0x100000000 + 55 keeps its low 32 bits and gives 55, and
    // the real number 812.9 loses its fraction and gives 812.
    const Case cases[] = {
        {"all present",
         {{"Last Sleep Reason", std::string("Software Sleep")},
          {"SleepRequestedByPID", std::int64_t{812}},
          {"SleepWakeUUID", std::string("ABC")}},
         "Software Sleep",
         812,
         "ABC"},
        {"none present", {}, std::nullopt, std::nullopt, std::nullopt},
        {"wrong types",
         {{"Last Sleep Reason", std::int64_t{3}}, {"SleepRequestedByPID", std::string("812")}, {"SleepWakeUUID", true}},
         std::nullopt,
         std::nullopt,
         std::nullopt},
        {"pid truncated to 32 bits",
         {{"SleepRequestedByPID", std::int64_t{0x100000000LL + 55}}},
         std::nullopt,
         55,
         std::nullopt},
        {"pid as a real number", {{"SleepRequestedByPID", 812.9}}, std::nullopt, 812, std::nullopt},
        {"other type", {{"SleepRequestedByPID", RegistryOther{}}}, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RegistryRootDomain root;
        root.properties = c.properties;
        const SleepInfo info = readSleepInfo(root, 7);
        EXPECT_EQ(info.lastSleepReason, c.reason);
        EXPECT_EQ(info.requesterPID, c.pid);
        EXPECT_EQ(info.sleepWakeUUID, c.uuid);
    }
}

} // namespace
} // namespace tavrin
