#include "platform/sim/SimPlatform.h"
#include "platform/sim/machine/SimNotificationCenterDevice.h"
#include "platform/sim/machine/SimRootDomainDevice.h"
#include "process/TavrinSimProcess.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace tavrin {
namespace {

using testing::SimTestDir;
using testing::slurp;

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the real tavrin-sim on the test's state directory. While it runs, idle() is called (an in-process
// application's event loop turns there); output goes through files so that no pipe can fill up.
ToolRun tavrinSim(const SimTestDir& dir, const std::vector<std::string>& args, const std::function<void()>& idle = {}) {
    const std::string outPath = dir.root() + "/out";
    const std::string errPath = dir.root() + "/err";
    const pid_t pid = testing::spawnTavrinSim(dir, args, outPath, errPath);
    ToolRun run;
    int status = 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, idle ? WNOHANG : 0);
        if (done == pid) {
            break;
        }
        if (std::chrono::steady_clock::now() > limit) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        idle();
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = slurp(outPath);
    run.err = slurp(errPath);
    return run;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(TavrinSim, WrongArgumentsPrintUsageAndExitTwo) {
    SimTestDir dir;
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"get"},
        {"get", "nothing"},
        {"get", "override", "extra"},
        {"fail", "set"},
        {"fail", "set", "x"},
        {"fail", "clear", "-1"},
        {"fail", "assertion", "2x"},
        {"fail", "open", "2"},
        {"fail", "clear-block", "99999"},
        {"service", "gone"},
        {"url"},
        {"url", "--no-queue"},
        {"action"},
        {"action", "dance"},
        {"action", "arm", "now"},
        {"notifications", "bogus"},
        {"defaults", "write", "staysArmed"},
        {"defaults", "write", "staysArmed", "hello"},
        {"defaults", "write", "staysArmed", "-int", "true"},
        {"defaults", "read", "a", "b"},
        {"show", "extra"},
        {"wait-app", "soon"},
        // Commands whose registration declares that they take no arguments.
        {"beeps", "1"},
        {"get", "agent-status", "1"},
        {"agent", "stop", "now"},
        {"ui", "windows", "all"},
    };
    for (const auto& args : cases) {
        std::string joined;
        for (const auto& a : args) {
            joined += a + " ";
        }
        SCOPED_TRACE(joined);
        const ToolRun run = tavrinSim(dir, args);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(contains(run.err, "usage: tavrin-sim")) << run.err;
        EXPECT_EQ(run.out, "");
    }
    const ToolRun help = tavrinSim(dir, {"help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(contains(help.out, "get override")) << help.out;
}

// tavrin-sim sets and shows what an application process does to the same machine.
TEST(TavrinSim, GetAndFailRoundTripWithTheKernelSide) {
    SimTestDir dir;
    EXPECT_EQ(tavrinSim(dir, {"get", "override"}).out, "0\n");
    std::string error;
    auto machine = SimMachine::open(dir.state(), error);
    ASSERT_TRUE(machine) << error;
    auto device = SimRootDomainDevice::open(machine, error);
    ASSERT_TRUE(device) << error;

    ASSERT_EQ(tavrinSim(dir, {"fail", "clear", "2"}).status, 0);
    ASSERT_EQ(device->callScalarMethod(12, 1), SimRootDomainDevice::kIOReturnSuccess);
    EXPECT_EQ(tavrinSim(dir, {"get", "override"}).out, "1\n");
    EXPECT_EQ(device->callScalarMethod(12, 0), SimRootDomainDevice::kIOReturnError);
    EXPECT_EQ(device->callScalarMethod(12, 0), SimRootDomainDevice::kIOReturnError);
    EXPECT_EQ(tavrinSim(dir, {"get", "override"}).out, "1\n");
    EXPECT_EQ(device->callScalarMethod(12, 0), SimRootDomainDevice::kIOReturnSuccess);
    EXPECT_EQ(tavrinSim(dir, {"get", "override"}).out, "0\n");

    ASSERT_EQ(tavrinSim(dir, {"fail", "set", "1"}).status, 0);
    ASSERT_EQ(tavrinSim(dir, {"fail", "assertion", "3"}).status, 0);
    ASSERT_EQ(tavrinSim(dir, {"fail", "open", "1"}).status, 0);
    EXPECT_EQ(device->openConnection(), SimRootDomainDevice::kIOReturnNotPermitted);
    const ToolRun show = tavrinSim(dir, {"show"});
    EXPECT_EQ(show.status, 0);
    EXPECT_TRUE(contains(show.out, "root domain: service present, open failing")) << show.out;
    EXPECT_TRUE(contains(show.out, "failing next: set 1, clear 0, assertion 3")) << show.out;
    ASSERT_EQ(tavrinSim(dir, {"fail", "open", "0"}).status, 0);
    EXPECT_EQ(device->openConnection(), SimRootDomainDevice::kIOReturnSuccess);

    const ToolRun calls = tavrinSim(dir, {"calls"});
    EXPECT_TRUE(contains(calls.out, " clear 0xe00002bc\n")) << calls.out;
    EXPECT_TRUE(contains(calls.out, " open 0xe00002e2\n")) << calls.out;

    {
        ASSERT_EQ(tavrinSim(dir, {"fail", "assertion", "0"}).status, 0);
        SimAssertionHold hold;
        ASSERT_EQ(device->createAssertion("PreventUserIdleSystemSleep", 255, "Tavrin: keeping Mac awake", hold),
                  SimRootDomainDevice::kIOReturnSuccess);
        EXPECT_EQ(tavrinSim(dir, {"get", "assertion"}).out, "1\n");
    }
    EXPECT_EQ(tavrinSim(dir, {"get", "assertion"}).out, "0\n");

    ASSERT_EQ(tavrinSim(dir, {"reset"}).status, 0);
    EXPECT_FALSE(device->openFails()) << "reset works in place on a machine others have mapped";
    EXPECT_EQ(device->pendingFailures(SimRootDomainDevice::Failure::set), 0);
}

TEST(TavrinSim, ACorruptStateDirectoryIsRefusedUntilReset) {
    SimTestDir dir;
    ASSERT_EQ(tavrinSim(dir, {"notifications", "deny"}).status, 0);
    const std::string path = dir.state() + "/notifications.json";
    std::ofstream(path, std::ios::trunc) << "{\"delivered\": [";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"get", "override"}, {"show"}, {"fail", "set", "1"}}) {
        const ToolRun run = tavrinSim(dir, args);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(contains(run.err, "notifications.json is corrupt")) << run.err;
        EXPECT_TRUE(contains(run.err, "tavrin-sim reset")) << run.err;
    }
    EXPECT_EQ(slurp(path), "{\"delivered\": [");
    ASSERT_EQ(tavrinSim(dir, {"reset"}).status, 0);
    EXPECT_EQ(tavrinSim(dir, {"get", "override"}).status, 0);
    EXPECT_TRUE(contains(tavrinSim(dir, {"show"}).out, "authorization granted"));
}

TEST(TavrinSim, WithoutAnApplicationUrlsQueueAndActionsFail) {
    SimTestDir dir;
    ToolRun run = tavrinSim(dir, {"url", "tavrin://arm", "tavrin://toggle"});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(contains(run.err, "queued 2 URLs for its next launch")) << run.err;
    run = tavrinSim(dir, {"url", "--no-queue", "tavrin://disarm"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.err, "no application is listening")) << run.err;
    run = tavrinSim(dir, {"action", "status"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.err, "no application is listening")) << run.err;
    EXPECT_EQ(tavrinSim(dir, {"wait-app", "0"}).status, 1);
    run = tavrinSim(dir, {"overlay"}); // declared to need a running application
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.err, "no application is listening")) << run.err;
    run = tavrinSim(dir, {"show"});
    EXPECT_TRUE(
        contains(run.out, "application: not listening\n  queued URLs: 2\n    tavrin://arm\n    tavrin://toggle\n"))
        << run.out;
}

TEST(TavrinSim, DefaultsReadAndWriteLikeTheDefaultsTool) {
    SimTestDir dir;
    struct Case {
        std::vector<std::string> write;
        std::string printed;
    };
    const Case cases[] = {
        {{"staysArmed", "true"}, "1\n"},
        {{"staysArmed", "-bool", "NO"}, "0\n"},
        {{"lowBatteryDisarmPercent", "15"}, "15\n"},
        {{"settingsSelectedTab", "-int", "-2"}, "-2\n"},
        {{"lastBackgroundUpdateCheck", "2026-12-20T23:42:37+02:00"}, "2026-12-20 21:42:37 +0000\n"},
        {{"lastBackgroundUpdateCheck", "-date", "2026-12-20 21:42:38 +0000"}, "2026-12-20 21:42:38 +0000\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"defaults", "write"};
        args.insert(args.end(), c.write.begin(), c.write.end());
        ASSERT_EQ(tavrinSim(dir, args).status, 0) << c.write[0];
        EXPECT_EQ(tavrinSim(dir, {"defaults", "read", c.write[0]}).out, c.printed);
    }
    const ToolRun all = tavrinSim(dir, {"defaults", "read"});
    EXPECT_TRUE(contains(all.out, "lowBatteryDisarmPercent = 15\n")) << all.out;
    ASSERT_EQ(tavrinSim(dir, {"defaults", "delete", "staysArmed"}).status, 0);
    const ToolRun missing = tavrinSim(dir, {"defaults", "read", "staysArmed"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "The domain/default pair of (com.velmar.tavrin, staysArmed) does not exist\n");
}

TEST(TavrinSim, NotificationsAreOneLineEach) {
    SimTestDir dir;
    std::string error;
    SimNotificationCenterDevice center(SimMachine::open(dir.state(), error));
    ASSERT_TRUE(center.deliver({"com.velmar.tavrin.a", "Title", "two\tfields\nand lines", std::nullopt}).ok);
    ASSERT_TRUE(center.deliver({"com.velmar.tavrin.b", "Other", "Body", std::nullopt}).ok);
    EXPECT_EQ(tavrinSim(dir, {"notifications"}).out,
              "com.velmar.tavrin.a\tTitle\ttwo\\tfields\\nand lines\ncom.velmar.tavrin.b\tOther\tBody\n");
}

// The same channel the application listens on, here in-process with a stand-in handler.
TEST(TavrinSim, ActionsAndUrlsReachTheListeningApplication) {
    SimTestDir dir;
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    PlatformResult created = createSimPlatform(dir.state());
    ASSERT_TRUE(created.platform) << created.error;
    AutomationInbox& inbox = *created.platform->automationInbox;
    std::vector<std::string> urls;
    inbox.setUrlHandler([&](const std::vector<std::string>& u) { urls.insert(urls.end(), u.begin(), u.end()); });
    inbox.setActionHandler([](AutomationAction action, AutomationInbox::Reply reply) {
        if (action == AutomationAction::arm) {
            reply({true, "Tavrin armed.", ""});
        } else if (action == AutomationAction::status) {
            reply({true, "Tavrin is armed.", "armed"});
        } else {
            reply({false, "Tavrin could not change the Mac's sleep setting. Try again.", ""});
        }
    });
    const auto loop = [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); };

    ToolRun run = tavrinSim(dir, {"action", "arm"}, loop);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "Tavrin armed.\n");
    run = tavrinSim(dir, {"action", "disarm"}, loop);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Tavrin could not change the Mac's sleep setting. Try again.\n");
    run = tavrinSim(dir, {"url", "tavrin://arm", "tavrin://toggle"}, loop);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(urls, (std::vector<std::string>{"tavrin://arm", "tavrin://toggle"}));
    run = tavrinSim(dir, {"wait-app", "5"}, loop);
    EXPECT_EQ(run.out, std::to_string(::getpid()) + "\n");
    run = tavrinSim(dir, {"show"}, loop);
    EXPECT_TRUE(contains(run.out, "application: listening, pid " + std::to_string(::getpid()) + "; Tavrin is armed."))
        << run.out;
}

} // namespace
} // namespace tavrin
