/*
 * Follows user-visible behaviour through the whole chain: tavrin-sim sends URLs and actions to the
 * running application, and the tests read back the simulated machine, the stored defaults, the
 * notifications and the log. A test normally calls startApp() first, which returns once the
 * application has launched and wait-app has succeeded. The exception sends its URLs before any
 * launch, to check that they are kept and run later. The replies' exact wording is part of what is
 * checked.
 */
#include "AppProcessHarness.h"

#include <gtest/gtest.h>

#include <memory>

namespace tavrin::testing {
namespace {

using namespace std::chrono_literals;

struct EndToEndTest : ::testing::Test {
    TestWorld world;
    // Declared after world and so destroyed before it: the process is killed while its directories
    // still exist.
    std::unique_ptr<ChildProcess> app;

    void startApp() {
        app = std::make_unique<ChildProcess>(tavrinExecutable(), std::vector<std::string>{}, world.environment(),
                                             world.root() / "tavrin.out");
        // The log line alone is not enough for the commands that follow, so wait-app must succeed
        // too.
        ASSERT_TRUE(world.waitForLog("launch"));
        ASSERT_EQ(world.sim({"wait-app"}).code, 0);
    }
    std::string value(const std::vector<std::string>& args) const { return world.simValue(args); }
};

TEST_F(EndToEndTest, ArmStatusDisarmThroughTavrinSim) {
    startApp();
    EXPECT_EQ(world.sim({"url", "tavrin://arm"}).code, 0);
    // Read without a wait, because the URL call returns only after the application has handled it.
    // Override, assertion and stored setting must change together, here and on disarm.
    EXPECT_EQ(value({"get", "override"}), "1");
    EXPECT_EQ(value({"get", "assertion"}), "1");
    EXPECT_EQ(value({"defaults", "read", "tavrinEnabled"}), "1");
    const auto status = world.sim({"action", "status"});
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(status.out, "Tavrin is armed.\n");
    // A repeated request is answered with a message rather than carried out again.
    EXPECT_EQ(world.sim({"action", "arm"}).out, "Tavrin is already in that state.\n");

    // Foreign and malformed URLs change nothing and leave no log line.
    const auto linesBefore = world.logMessages().size();
    // Two of the three end in "disarm", one with a foreign scheme and one with extra path parts.
    // The call still succeeds, so only the unchanged override and log show that they were ignored.
    EXPECT_EQ(world.sim({"url", "https://disarm", "tavrin://status", "tavrin://a/b/disarm"}).code, 0);
    EXPECT_EQ(value({"get", "override"}), "1");
    EXPECT_EQ(world.logMessages().size(), linesBefore);

    EXPECT_EQ(world.sim({"url", "tavrin://disarm"}).code, 0);
    EXPECT_EQ(value({"get", "override"}), "0");
    EXPECT_EQ(value({"get", "assertion"}), "0");
    EXPECT_EQ(value({"defaults", "read", "tavrinEnabled"}), "0");
    EXPECT_EQ(world.sim({"action", "disarm"}).out, "Tavrin is not armed.\n");
}

TEST_F(EndToEndTest, FailingClearsShowRestorePendingUntilARetrySucceeds) {
    startApp();
    ASSERT_EQ(world.sim({"url", "tavrin://arm"}).code, 0);
    // Stays in force until it is set to 0 below, so the application's own retries keep failing
    // while the pending state is examined.
    ASSERT_EQ(world.sim({"fail", "clear", "1000"}).code, 0);
    EXPECT_EQ(world.sim({"url", "tavrin://disarm"}).code, 0);

    const auto status = world.sim({"action", "status"});
    EXPECT_EQ(status.out, "Tavrin is restore pending.\n");
    EXPECT_NE(world.sim({"show"}).out.find("Tavrin is restore pending."), std::string::npos);
    const std::string notifications = world.sim({"notifications"}).out;
    EXPECT_NE(notifications.find("com.velmar.tavrin.kernelRestoreFailed\tLid sleep could not be restored\tTavrin is "
                                 "retrying."),
              std::string::npos)
        << notifications;
    // The URL call above returned 0 despite the failed clear, whereas an action reports the
    // failure by exit code and text.
    const auto failedToggle = world.sim({"action", "disarm"});
    EXPECT_EQ(failedToggle.code, 1);
    EXPECT_EQ(failedToggle.out, "Tavrin could not change the Mac's sleep setting. Try again.\n");

    ASSERT_EQ(world.sim({"fail", "clear", "0"}).code, 0);
    // No new disarm is sent: the application's own retry has to succeed, and the notification must
    // then be gone.
    EXPECT_TRUE(world.waitForLog("kernel flag restoration confirmed after retry", 1, 10s));
    EXPECT_EQ(world.sim({"action", "status"}).out, "Tavrin is disarmed.\n");
    EXPECT_EQ(world.sim({"notifications"}).out.find("kernelRestoreFailed"), std::string::npos);
    EXPECT_EQ(value({"get", "override"}), "0");
}

TEST_F(EndToEndTest, UrlsOpenedBeforeLaunchRunInOrderAfterIt) {
    EXPECT_EQ(world.sim({"action", "status"}).code, 1); // nobody listens yet
    // With nobody listening the URLs are queued, and the call still returns 0.
    ASSERT_EQ(world.sim({"url", "tavrin://arm", "tavrin://toggle", "tavrin://toggle"}).code, 0);
    startApp();
    // Arm, toggle, toggle logs armed, disarmed, armed. Waiting for the second "armed" therefore
    // means the whole queue has run, and the single "disarmed" can be counted at once.
    ASSERT_TRUE(world.waitForLog("armed", 2));
    EXPECT_EQ(world.count("disarmed"), 1);
    EXPECT_EQ(value({"get", "override"}), "1");
    EXPECT_EQ(world.sim({"action", "status"}).out, "Tavrin is armed.\n");
}

} // namespace
} // namespace tavrin::testing
