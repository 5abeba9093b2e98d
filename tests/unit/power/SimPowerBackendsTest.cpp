/*
 * Tests the simulated power backends, whose state lives in a SimMachine shared by all objects of a
 * test. Device classes play the outside world and change or inspect that machine, while the Sim
 * port classes give the production code its view of it. Events take another path: a JSON request
 * goes into the handler of a SimPowerEventHub, which passes it to the observers registered on that
 * hub. Tool exits are timed by a VirtualTime, so a test advances the clock instead of waiting. The
 * machine is opened in a temporary directory that belongs to the fixture.
 */
#include "Tavrin/power/PowerSourceReaders.h"
#include "fakes/TempDir.h"
#include "fakes/VirtualTime.h"
#include "platform/sim/power/SimAlerts.h"
#include "platform/sim/power/SimPowerEventHub.h"
#include "platform/sim/power/SimPowerEvents.h"
#include "platform/sim/power/SimPowerSources.h"
#include "platform/sim/power/SimToolRunner.h"
#include "platform/sim/power/SimWorkspace.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

namespace tavrin {
namespace {

using ::testing::ElementsAre;

// A fresh simulated machine in a temporary directory.
class SimPowerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        machine = SimMachine::open((dir_ / "machine").string(), error);
        ASSERT_NE(machine, nullptr) << error;
    }
    // dir_ is declared after machine and would be destroyed first, so the fixture gives up its
    // hold on the machine here, while the directory still exists.
    void TearDown() override { machine.reset(); }

    std::shared_ptr<SimMachine> machine;

private:
    testing::TempDir dir_{"tavrin-sim-power"};
};

TEST_F(SimPowerTest, BatteryInputsReachTheReaders) {
    SimPowerSourcesDevice device(machine);
    SimPowerSources sources(machine, std::make_shared<SimPowerEventHub>());
    EXPECT_EQ(readBatteryPercent(sources), 100) << "a fresh machine is charged and plugged in";
    EXPECT_FALSE(isOnBatteryPower(sources));

    struct Case {
        std::function<SimStatus()> input;
        std::optional<int> percent;
        bool onBattery;
    };
    // The inputs act on one machine in turn, so a row starts from the state the previous one left.
    // 5123 of 6000 gives 85. A maximum of 0 makes the charge unreadable, yet the machine still
    // reports battery power, since the two answers are read separately.
    const Case cases[] = {
        {[&] { return device.setBattery(18, 100, true); }, 18, true},
        {[&] { return device.setBattery(5123, 6000, false); }, 85, false},
        {[&] { return device.setBattery(50, 0, true); }, std::nullopt, true},
        {[&] { return device.setNoBattery(); }, std::nullopt, false},
        {[&] { return device.setAvailable(false); }, std::nullopt, false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.input().ok);
        EXPECT_EQ(readBatteryPercent(sources), c.percent);
        EXPECT_EQ(isOnBatteryPower(sources), c.onBattery);
    }
}

TEST_F(SimPowerTest, MalformedDescriptionsAreSkipped) {
    SimPowerSourcesDevice device(machine);
    SimPowerSources sources(machine, std::make_shared<SimPowerEventHub>());
    // The first five entries have one flaw each: not an object, a capacity as text, a fraction,
    // null, and a type that is no text. The sixth is the first valid battery, and 40 of 80 gives
    // 50.
    const auto json = QJsonDocument::fromJson(R"([
        "not a dictionary",
        {"Type": "InternalBattery", "Current Capacity": "57", "Max Capacity": 100},
        {"Type": "InternalBattery", "Current Capacity": 57.5, "Max Capacity": 100},
        {"Type": "InternalBattery", "Current Capacity": 57, "Max Capacity": null},
        {"Type": 7, "Current Capacity": 57, "Max Capacity": 100},
        {"Type": "InternalBattery", "Current Capacity": 40, "Max Capacity": 80}
    ])");
    ASSERT_TRUE(device.setSources(json.array()).ok);
    ASSERT_TRUE(device.setProvidingType("Battery Power").ok);
    EXPECT_EQ(readBatteryPercent(sources), 50);
    EXPECT_TRUE(isOnBatteryPower(sources));
}

TEST_F(SimPowerTest, EventsReachTheirObservers) {
    auto hub = std::make_shared<SimPowerEventHub>();
    SimPowerSources sources(machine, hub);
    SimWorkspace workspace(machine, hub);
    std::vector<std::uint32_t> messages;
    int powerChanges = 0;
    std::vector<Workspace::Event> events;
    // The returned registrations must be kept, because dropping one ends delivery to its observer.
    auto i = hub->addInterest([&](std::uint32_t type) { messages.push_back(type); });
    auto p = sources.observeChanges([&] { ++powerChanges; });
    auto w1 = workspace.observe(Workspace::Event::systemWillSleep,
                                [&] { events.push_back(Workspace::Event::systemWillSleep); });
    auto w2 = workspace.observe(Workspace::Event::screensDidWake,
                                [&] { events.push_back(Workspace::Event::screensDidWake); });
    const auto handler = SimPowerEventHub::channelHandler(hub);
    // Reads the reply as soon as the handler returns, so it counts on the reply callback being
    // called within the request. Without a reply, "ok" is missing and toBool() yields false.
    const auto send = [&](const QJsonObject& request) {
        QJsonObject reply;
        handler(request, [&](const QJsonObject& r) { reply = r; });
        return reply.value("ok").toBool();
    };

    // Nobody observes systemDidWake here. Its request is still accepted, and it must not reach the
    // observers of the other two workspace events.
    const QJsonObject requests[] = {
        SimPowerEvents::interestMessage(SimPowerEvents::clamshellStateChangeMessage),
        SimPowerEvents::interestMessage(0xE0000280u),
        SimPowerEvents::powerSourcesChanged(),
        SimPowerEvents::workspaceEvent(Workspace::Event::systemWillSleep),
        SimPowerEvents::workspaceEvent(Workspace::Event::systemDidWake),
        SimPowerEvents::workspaceEvent(Workspace::Event::screensDidWake),
    };
    for (const QJsonObject& r : requests) {
        EXPECT_TRUE(send(r));
    }
    EXPECT_THAT(messages, ElementsAre(0xE0034100u, 0xE0000280u));
    EXPECT_EQ(powerChanges, 1);
    EXPECT_THAT(events, ElementsAre(Workspace::Event::systemWillSleep, Workspace::Event::screensDidWake));

    // A message type has to be a number that fits in 32 unsigned bits: it is missing, text,
    // negative, and 5e12 against a limit of 4294967295. The last request names an unknown event. A
    // refused request must not reach an observer either.
    const QJsonObject malformed[] = {
        QJsonObject{{"topic", "power.interest"}},
        QJsonObject{{"topic", "power.interest"}, {"messageType", "0xE0034100"}},
        QJsonObject{{"topic", "power.interest"}, {"messageType", -1}},
        QJsonObject{{"topic", "power.interest"}, {"messageType", 5e12}},
        QJsonObject{{"topic", "power.workspace"}, {"event", "reboot"}},
    };
    for (const QJsonObject& r : malformed) {
        EXPECT_FALSE(send(r));
    }
    EXPECT_EQ(messages.size(), 2u);

    // Ends three of the four registrations and repeats the three requests they listened to. The
    // counts stay where they were, so the hub no longer calls those callbacks.
    i.reset();
    p.reset();
    w1.reset();
    send(requests[0]);
    send(requests[2]);
    send(requests[3]);
    EXPECT_EQ(messages.size(), 2u);
    EXPECT_EQ(powerChanges, 1);
    EXPECT_EQ(events.size(), 2u);
}

TEST_F(SimPowerTest, WorkspaceKnowsApplicationsAndToolProcesses) {
    SimWorkspaceDevice device(machine);
    SimWorkspace workspace(machine, std::make_shared<SimPowerEventHub>());
    ASSERT_TRUE(device.setApplication(900, "org.example.Scheduler").ok);
    // An application without a bundle identifier: the lookup gives nullopt for it, just as for a
    // pid that is not running.
    ASSERT_TRUE(device.setApplication(901, std::nullopt).ok);
    ASSERT_TRUE(device.setProcessPath(901, "/usr/local/bin/sleeper").ok);
    EXPECT_EQ(workspace.runningApplicationBundleIdentifier(900), "org.example.Scheduler");
    EXPECT_EQ(workspace.runningApplicationBundleIdentifier(901), std::nullopt);
    EXPECT_EQ(workspace.processExecutablePath(901), "/usr/local/bin/sleeper");
    EXPECT_EQ(workspace.processExecutablePath(902), std::nullopt);
    ASSERT_TRUE(device.removeProcess(900).ok);
    EXPECT_EQ(workspace.runningApplicationBundleIdentifier(900), std::nullopt);

    // A line break in the URL is recorded as a space, which keeps one opened URL on one line.
    EXPECT_TRUE(workspace.openURL("https://example.org/a\nb"));
    EXPECT_THAT(device.openedURLs(), ElementsAre("https://example.org/a b"));
}

TEST_F(SimPowerTest, ScriptedToolRuns) {
    testing::VirtualTime time;
    SimToolsDevice tools(machine);
    SimToolRunner runner(machine, &time);
    const std::string pmset = "/usr/bin/pmset";
    // The outcomes are used up in order, one per start(). The second member is the exit status,
    // the third the error text of a failed launch, and the last the run time in seconds.
    ASSERT_TRUE(tools
                    .script(pmset, {{SimToolOutcome::Kind::exit, 1, "", 0},
                                    {SimToolOutcome::Kind::launchFailure, 0, "Operation not permitted", 0},
                                    {SimToolOutcome::Kind::exit, 0, "", 3},
                                    {SimToolOutcome::Kind::hang, 0, "", 0}})
                    .ok);
    std::vector<ToolExit> exits;
    const auto onExit = [&](const ToolExit& e) { exits.push_back(e); };
    const ToolCommand command{pmset, {"displaysleepnow"}, false};

    const ToolLaunch first = runner.start(command, onExit);
    ASSERT_TRUE(first.launched());
    // Even a tool with no run time reports its exit only once the clock is driven, so callers can
    // store the pid first.
    EXPECT_TRUE(exits.empty()) << "never inside start()";
    time.drain();
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0].status, 1);
    EXPECT_EQ(exits[0].pid, first.pid);

    const ToolLaunch second = runner.start(command, onExit);
    EXPECT_FALSE(second.launched());
    EXPECT_EQ(second.error, "Operation not permitted");

    const ToolLaunch third = runner.start(command, onExit);
    // The third outcome runs for 3 s: after 2 s there is still one exit, and one more second
    // brings the second.
    time.advance(std::chrono::seconds(2));
    EXPECT_EQ(exits.size(), 1u);
    time.advance(std::chrono::seconds(1));
    ASSERT_EQ(exits.size(), 2u);
    EXPECT_EQ(exits[1].pid, third.pid);
    EXPECT_EQ(exits[1].status, 0);

    // The hanging tool launches normally and gets no exit, even after an hour of virtual time.
    ASSERT_TRUE(runner.start(command, onExit).launched());
    time.advance(std::chrono::hours(1));
    EXPECT_EQ(exits.size(), 2u) << "a hanging tool never completes";

    ASSERT_TRUE(runner.start(command, onExit).launched());
    time.drain();
    EXPECT_EQ(exits.size(), 3u) << "script used up: the machine's pmset exits 0";
    EXPECT_EQ(exits[2].status, 0);

    // Five runs, so the failed launch is recorded along with the four that started.
    EXPECT_EQ(tools.runs(), std::vector<std::string>(5, "/usr/bin/pmset displaysleepnow"));
    // A workspace created only now still knows the path of a tool that has exited, because the
    // machine remembers it and not the runner.
    EXPECT_EQ(SimWorkspace(machine, std::make_shared<SimPowerEventHub>()).processExecutablePath(first.pid), pmset);
}

TEST_F(SimPowerTest, ToolsWithoutScriptHandlersAndUnknownPaths) {
    testing::VirtualTime time;
    SimToolRunner runner(machine, &time);
    std::vector<ToolCommand> handled;
    // The handler computes the exit for its path. It leaves the pid at 0, and the runner fills in
    // a real one, as the check for a pid above 0 shows.
    runner.registerHandler("/bin/launchctl", [&](const ToolCommand& c) {
        handled.push_back(c);
        return ToolExit{0, 113, false, "Could not find service\n"};
    });

    const ToolResult result = runner.run({"/bin/launchctl", {"print", "gui/501/com.velmar.tavrin.agent"}, true});
    ASSERT_TRUE(result.launched());
    EXPECT_EQ(result.exit.status, 113);
    EXPECT_GT(result.exit.pid, 0);
    EXPECT_EQ(result.exit.standardOutput, "Could not find service\n");
    ASSERT_EQ(handled.size(), 1u);

    // A script takes precedence over the handler, one run at a time.
    ASSERT_TRUE(
        SimToolsDevice(machine).script("/bin/launchctl", {{SimToolOutcome::Kind::launchFailure, 0, "gone", 0}}).ok);
    EXPECT_EQ(runner.run({"/bin/launchctl", {"kickstart"}, false}).launchError, "gone");
    // Still one call: the scripted failure took the place of the handler for that run.
    EXPECT_EQ(handled.size(), 1u);

    const ToolLaunch unknown = runner.start({"/usr/local/bin/nothing", {}, false}, [](const ToolExit&) {});
    EXPECT_FALSE(unknown.launched());
    EXPECT_EQ(unknown.error, SimToolsDevice::kMissingToolError);

    // The runs are listed in order with their arguments, whether they came from the handler, the
    // script or an unknown path.
    EXPECT_THAT(SimToolsDevice(machine).runs(), ElementsAre("/bin/launchctl print gui/501/com.velmar.tavrin.agent",
                                                            "/bin/launchctl kickstart", "/usr/local/bin/nothing"));
}

// Destroying the runner has to release a thread that is blocked in run(), with a result that says
// the tool was launched and then ended by a signal.
TEST_F(SimPowerTest, BlockingRunOnABackgroundThreadEndsWhenTheRunnerGoes) {
    testing::VirtualTime time;
    auto runner = std::make_unique<SimToolRunner>(machine, &time);
    ASSERT_TRUE(SimToolsDevice(machine).script("/bin/launchctl", {{SimToolOutcome::Kind::hang, 0, "", 0}}).ok);
    ToolResult result;
    std::thread worker([&] { result = runner->run({"/bin/launchctl", {"print"}, true}); });
    // The worker is blocked in the hanging tool; the main thread is free. Wait until its run is recorded.
    while (SimToolsDevice(machine).runs().empty()) {
        // The worker reads the runner pointer when it calls run(). A recorded run shows that it
        // has done so, which makes it safe for the pointer to be emptied by release() below.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    auto* raw = runner.release();
    // Deletes on a thread of its own, so the main thread can go straight on to join the worker
    // whatever the destructor waits for.
    std::thread destroyer([raw] { delete raw; });
    worker.join();
    destroyer.join();
    // Read only after join(), which orders the worker's write to result before these checks.
    EXPECT_TRUE(result.launched());
    EXPECT_TRUE(result.exit.signaled);
}

TEST_F(SimPowerTest, AlertsAreRecordedByTitle) {
    SimAlerts alerts(machine);
    alerts.showAlert(Alert{"Tavrin session interrupted", "text", {"OK"}, "", ""}, nullptr);
    alerts.showAlert(Alert{"two\nlines", "", {}, "", ""}, nullptr);
    // A line break in a title is stored as a space, so an alert takes up one line in the record.
    EXPECT_THAT(SimAlertsDevice(machine).titles(), ElementsAre("Tavrin session interrupted", "two lines"));
}

} // namespace
} // namespace tavrin
