/*
 * Checks the simulated agent launcher with real child processes and, at the end, the relaunch
 * controller running on top of it. A fixture gives each test its own state directory and bundle;
 * the service manager, the launcher and the signature share one SimMachine, so what one of them
 * changes the others see. Tests inject conditions through update() and observe them through
 * service status, launchctl results and the watchdog pid. A watchdog outlives the objects that
 * started it, so it has to be stopped before the state goes away.
 */
#include "platform/sim/agent/SimAgentLauncher.h"
#include "Tavrin/agent/RelaunchAgentController.h"
#include "fakes/TempDir.h"
#include "fakes/VirtualTime.h"
#include "platform/macshaped/LaunchdAgentService.h"
#include "platform/macshaped/LaunchdAgentServices.h"
#include "platform/sim/agent/SimCodeSignature.h"
#include "platform/sim/agent/SimServiceManager.h"
#include "platform/sim/machine/SimMachine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace tavrin;

using ::testing::HasSubstr;

namespace {

const std::string kPlist = "com.velmar.tavrin.agent.plist";
const std::string kTarget = "gui/" + std::to_string(::getuid()) + "/com.velmar.tavrin.agent";

void writeFile(const fs::path& p, const std::string& text, bool executable = false) {
    fs::create_directories(p.parent_path());
    // The temporary stream is closed at the end of this statement, before the file is made
    // executable and possibly run; Linux refuses to execute a program that is still open for
    // writing.
    std::ofstream(p) << text;
    if (executable) {
        ::chmod(p.c_str(), 0755);
    }
}

std::string definition(const std::string& program = "Contents/MacOS/TavrinWatchdog",
                       const std::string& label = "com.velmar.tavrin.agent") {
    return "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict>\n<key>Label</key><string>" + label +
           "</string>\n<key>BundleProgram</key><string>" + program + "</string>\n</dict></plist>\n";
}

// A bundle whose agent program is a stand-in that only sleeps, on a state directory of its own.
class SimAgentTest : public ::testing::Test {
protected:
    void SetUp() override {
        state = openMachine();
        bundle = makeBundle("Tavrin.app");
    }
    void TearDown() override {
        // The watchdog is a real process that sleeps for a minute, so it is stopped while the
        // state that records it is still open.
        SimAgentLauncher(state).stopWatchdog();
        state.reset();
    }
    std::shared_ptr<SimMachine> openMachine() {
        std::string error;
        auto m = SimMachine::open((root / "state").string(), error);
        // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns
        // a value.
        EXPECT_TRUE(m) << error;
        return m;
    }
    fs::path makeBundle(const std::string& name) {
        const fs::path b = root / name;
        writeFile(SimAgentLauncher::definitionPath(b, kPlist), definition());
        // exec replaces the shell, so the pid that was spawned is the sleeping process itself and
        // ending it leaves no orphaned sleep behind.
        writeFile(b / "Contents/MacOS/TavrinWatchdog", "#!/bin/sh\nexec sleep 60\n", true);
        return b;
    }
    std::string print() { return SimAgentLauncher(state).launchctl({"print", kTarget}).standardOutput; }

    tavrin::testing::TempDir dir{"tavrin-sim-agent"};
    const fs::path root = dir.path();
    std::shared_ptr<SimMachine> state;
    fs::path bundle;
};

TEST_F(SimAgentTest, RegistrationOutlivesTheServiceObjectAndSpawnsTheProgram) {
    {
        // Manager and service are gone when this block ends; what follows reads the registration
        // back from the machine through new objects.
        SimServiceManager manager(state, bundle);
        auto service = manager.agentService(kPlist);
        EXPECT_EQ(service->status(), AgentServiceStatus::notRegistered);
        const AgentServiceResult r = service->registerService();
        ASSERT_TRUE(r.ok) << r.error;
    }
    SimAgentLauncher launcher(state);
    const int pid = launcher.runningWatchdogPid();
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(LaunchdAgentService::showsRunningWatchdog(print()));
    EXPECT_THAT(print(), HasSubstr("pid = " + std::to_string(pid)));
    // A kickstart leaves a running agent alone.
    EXPECT_EQ(launcher.launchctl({"kickstart", kTarget}).status, 0);
    EXPECT_EQ(launcher.runningWatchdogPid(), pid);
    EXPECT_EQ(SimServiceManager(state, bundle).agentService(kPlist)->status(), AgentServiceStatus::enabled);

    // Unregistering boots the agent out: the process ends and the service is unknown to launchctl.
    EXPECT_TRUE(SimServiceManager(state, bundle).agentService(kPlist)->unregisterService().ok);
    EXPECT_EQ(launcher.runningWatchdogPid(), 0);
    // Either sign is enough that the process has ended: signal 0 no longer reaches it, or no start
    // time can be read for the pid.
    EXPECT_NE(::kill(pid, 0) == 0 && SimAgentLauncher::processStartTime(pid) != 0, true);
    EXPECT_EQ(launcher.launchctl({"print", kTarget}).status, 113);
}

TEST_F(SimAgentTest, KickstartRestartsAStoppedAgentAndStopIsReported) {
    ASSERT_TRUE(SimServiceManager(state, bundle).agentService(kPlist)->registerService().ok);
    SimAgentLauncher launcher(state);
    const int first = launcher.runningWatchdogPid();
    // Stopping ends the process but keeps the registration, which is why a plain kickstart can
    // bring up a new one with another pid.
    ASSERT_TRUE(launcher.stopWatchdog());
    EXPECT_EQ(launcher.runningWatchdogPid(), 0);
    EXPECT_FALSE(LaunchdAgentService::showsRunningWatchdog(print()));
    EXPECT_EQ(launcher.launchctl({"kickstart", kTarget}).status, 0);
    EXPECT_GT(launcher.runningWatchdogPid(), 0);
    EXPECT_NE(launcher.runningWatchdogPid(), first);
}

TEST_F(SimAgentTest, RegistrationOfAnOlderBundleNeverSpawnsUntilReRegistered) {
    const fs::path old = makeBundle("Old.app");
    ASSERT_TRUE(SimServiceManager(state, old).agentService(kPlist)->registerService().ok);
    SimAgentLauncher launcher(state);
    ASSERT_TRUE(launcher.stopWatchdog());
    // With the registered bundle gone, the kickstart still returns 0 but nothing runs, and print
    // shows exit code 78. The status stays enabled even when asked through the new bundle, so it
    // cannot reveal the stale registration; unregistering and registering again ties the agent to
    // the current bundle.
    fs::remove_all(old);
    EXPECT_EQ(launcher.launchctl({"kickstart", kTarget}).status, 0);
    EXPECT_EQ(launcher.runningWatchdogPid(), 0);
    EXPECT_THAT(print(), HasSubstr("last exit code = 78"));

    auto service = SimServiceManager(state, bundle).agentService(kPlist);
    EXPECT_EQ(service->status(), AgentServiceStatus::enabled);
    service->unregisterService();
    ASSERT_TRUE(service->registerService().ok);
    EXPECT_GT(launcher.runningWatchdogPid(), 0);
}

TEST_F(SimAgentTest, InjectedStatusesAndFailures) {
    SimAgentLauncher launcher(state);
    auto service = SimServiceManager(state, bundle).agentService(kPlist);

    ASSERT_TRUE(launcher.update([](SimAgentState& s) { s.statusOverride = 7; }));
    EXPECT_EQ(service->status(), 7);
    ASSERT_TRUE(launcher.update([](SimAgentState& s) {
        s.statusOverride.reset();
        s.registerFailures = 1;
        s.registerError = "Service cannot load in requested session";
    }));
    AgentServiceResult r = service->registerService();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "Service cannot load in requested session");
    EXPECT_EQ(service->status(), AgentServiceStatus::notRegistered);

    // Login Items blocks the agent: registered, never runs, unknown to launchctl.
    ASSERT_TRUE(launcher.update([](SimAgentState& s) { s.approvalRequired = true; }));
    r = service->registerService();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(service->status(), AgentServiceStatus::requiresApproval);
    EXPECT_EQ(launcher.runningWatchdogPid(), 0);
    EXPECT_EQ(launcher.launchctl({"kickstart", kTarget}).status, 113);

    // The registration made under the block is still there once it is lifted: kickstart now
    // answers 0 instead of 113. With spawns off, that 0 says nothing about a running process.
    ASSERT_TRUE(launcher.update([](SimAgentState& s) {
        s.approvalRequired = false;
        s.spawns = false;
    }));
    EXPECT_EQ(launcher.launchctl({"kickstart", kTarget}).status, 0);
    EXPECT_EQ(launcher.runningWatchdogPid(), 0);

    EXPECT_EQ(launcher.launchctl({"bootout", kTarget}).status, 64);
}

TEST_F(SimAgentTest, PrintOutputModesAndSignature) {
    ASSERT_TRUE(SimServiceManager(state, bundle).agentService(kPlist)->registerService().ok);
    SimAgentLauncher launcher(state);
    ASSERT_TRUE(launcher.update([](SimAgentState& s) { s.printOutput = "garbled"; }));
    EXPECT_THAT(print(), HasSubstr("pid = "));
    // The output carries a pid entry but starts with bytes that are not valid UTF-8, so a reader
    // that just searched for "pid = " would take it for a running watchdog.
    EXPECT_EQ(print().substr(0, 3), "\xff\xfe\x80");
    ASSERT_TRUE(launcher.update([](SimAgentState& s) { s.printOutput = "empty"; }));
    EXPECT_EQ(print(), "");
    EXPECT_EQ(launcher.launchctl({"print", "gui/0/other"}).status, 113);

    // A fresh machine's build is ad-hoc signed, as a local build is.
    SimCodeSignature signature(state);
    EXPECT_EQ(signature.signingFlags(), CodeSigningFlags::adhoc);
    // The signature object was made before these updates and has to follow them, so its flags must
    // not be cached at construction.
    ASSERT_TRUE(launcher.update([](SimAgentState& s) { s.adhoc = false; }));
    EXPECT_EQ(signature.signingFlags().value() & CodeSigningFlags::adhoc, 0u);
    ASSERT_TRUE(launcher.update([](SimAgentState& s) { s.signatureAvailable = false; }));
    EXPECT_FALSE(signature.signingFlags().has_value());
}

TEST_F(SimAgentTest, DefinitionsThatPointOutsideTheBundleOrMisnameTheLabel) {
    // A program outside the bundle is accepted at registration but does not run, whereas a label
    // that does not match the definition's file name is refused outright. That is why the pid is
    // checked in all four cases.
    const struct {
        std::string program;
        std::string label;
        bool registers;
    } cases[] = {
        {"../../../../bin/sh", "com.velmar.tavrin.agent", true},
        {"/bin/sh", "com.velmar.tavrin.agent", true},
        {"Contents/MacOS/TavrinWatchdog", "com.example.other", false},
        {"Contents/MacOS/TavrinWatchdog", "", false},
    };
    for (const auto& c : cases) {
        // Order matters: the watchdog is stopped while it is still on record, then the state is
        // closed, and then its directory is removed and opened afresh, so that no registration
        // carries over to the next case.
        SimAgentLauncher(state).stopWatchdog();
        state.reset();
        fs::remove_all(root / "state");
        state = openMachine();
        writeFile(SimAgentLauncher::definitionPath(bundle, kPlist), definition(c.program, c.label));
        const AgentServiceResult r = SimServiceManager(state, bundle).agentService(kPlist)->registerService();
        EXPECT_EQ(r.ok, c.registers) << c.program << " " << c.label << " " << r.error;
        EXPECT_EQ(SimAgentLauncher(state).runningWatchdogPid(), 0) << c.program;
    }
    fs::remove(SimAgentLauncher::definitionPath(bundle, kPlist));
    EXPECT_EQ(SimServiceManager(state, bundle).agentService(kPlist)->status(), AgentServiceStatus::notFound);
}

TEST_F(SimAgentTest, CorruptStateIsRefusedAndLeftAsItWas) {
    // Valid JSON with values of the wrong kind. The status falls back to not registered, but
    // registering reports the corruption instead of overwriting the file, and the bytes are
    // compared at the end to prove it.
    const std::string garbage = "{\"registered\": \"maybe\", \"watchdogPid\": -4}\n";
    writeFile(root / "state/agent.json", garbage);
    auto service = SimServiceManager(state, bundle).agentService(kPlist);
    EXPECT_EQ(service->status(), AgentServiceStatus::notRegistered);
    const AgentServiceResult r = service->registerService();
    EXPECT_FALSE(r.ok);
    EXPECT_THAT(r.error, HasSubstr("is corrupt"));
    EXPECT_EQ(SimAgentLauncher(state).runningWatchdogPid(), 0);
    std::ifstream in(root / "state/agent.json");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), garbage);
}

// The controller on the in-process simulated machine: the first launch registers, the next one kickstarts.
class SimLaunchctlRunner final : public ToolRunner {
public:
    explicit SimLaunchctlRunner(std::shared_ptr<SimMachine> state)
        : handler_(SimAgentLauncher::launchctlHandler(std::move(state))) {}
    ToolLaunch start(const ToolCommand&, Completion) override { return {0, "unused"}; }
    ToolResult run(const ToolCommand& c) override {
        ToolResult r;
        // Any other path behaves like a program that does not exist, so the controller's use of
        // the fixed path is checked too.
        if (c.path != "/bin/launchctl") {
            r.launchError = "No such file or directory";
            return r;
        }
        r.exit = handler_(c);
        if (!c.captureOutput) {
            r.exit.standardOutput.clear();
        }
        return r;
    }

private:
    std::function<ToolExit(const ToolCommand&)> handler_;
};

class VirtualPause final : public BackgroundWorker, public WorkerContext {
public:
    explicit VirtualPause(tavrin::testing::VirtualTime& t) : t_(t) {}
    void start(std::function<void(WorkerContext&)> task) override { task(*this); }
    bool pause(std::chrono::microseconds d) override {
        t_.advance(d);
        return true;
    }
    bool stopping() const override { return false; }

private:
    tavrin::testing::VirtualTime& t_;
};

TEST_F(SimAgentTest, ControllerRegistersThenKickstartsOnTheSimulatedMachine) {
    LaunchdAgentServices agents(std::make_shared<SimServiceManager>(state, bundle),
                                std::make_shared<SimLaunchctlRunner>(state));
    SimCodeSignature signature(state);
    // A fresh machine is ad-hoc signed, which would end the check before any registration.
    ASSERT_TRUE(SimAgentLauncher(state).update([](SimAgentState& s) { s.adhoc = false; }));
    tavrin::testing::VirtualTime time;
    std::vector<std::string> log;
    std::vector<std::string> reports;
    // The controller has to stay alive until drain() has delivered, as a report is dropped once it
    // is destroyed. What one launch leaves for the next is kept in the simulated machine.
    auto launch = [&] {
        RelaunchAgentController controller(
            {agents, signature, time, "com.velmar.tavrin", [&](const std::string& l) { log.push_back(l); },
             [&](std::function<void()> fn) { time.post(std::move(fn)); }, std::make_unique<VirtualPause>(time)},
            [&](const std::string& r) { reports.push_back(r); });
        controller.start();
        time.drain();
    };
    launch();
    launch();
    SimAgentLauncher(state).update([](SimAgentState& s) { s.statusOverride = 2; });
    launch();
    SimAgentLauncher(state).update([](SimAgentState& s) {
        s.statusOverride.reset();
        s.adhoc = true;
    });
    // The agent is still registered from the first launch, so the ad-hoc path unregisters it and
    // its watchdog ends. It does so without a report, which leaves the one from the approval
    // launch.
    launch();
    EXPECT_EQ(SimAgentLauncher(state).runningWatchdogPid(), 0);
    EXPECT_THAT(log, ::testing::ElementsAre(
                         "relaunch agent: registered, watchdog running (com.velmar.tavrin.agent)",
                         "relaunch agent: watchdog running",
                         "relaunch agent: awaiting approval in System Settings > Login Items; running without "
                         "relaunch protection",
                         "relaunch agent: ad-hoc signed build (BTM cannot validate the helper); running without "
                         "relaunch protection"));
    EXPECT_EQ(reports.size(), 1u);
}

} // namespace
