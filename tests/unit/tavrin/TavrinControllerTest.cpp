/*
 * Drives a controller that pairs a kernel sleep override with a power assertion. The real adapter
 * classes sit between it and fake system services, so the expectations count calls and live
 * handles at the system boundary. Enabling sets the override and then takes the assertion;
 * disabling clears the one and releases the other. The override can also be cleared without a
 * controller, over a connection opened just for that, and the last test walks the order in which
 * these routes are tried.
 */
#include "Tavrin/override/TavrinController.h"
#include "Tavrin/override/OverrideConnection.h"
#include "platform/macshaped/PowerAssertionIdleSleepBlock.h"
#include "platform/macshaped/RootDomainLidSleepOverride.h"
#include "unit/tavrin/AppFakes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrin {
namespace {

using testing::FakePowerAssertions;
using testing::FakeRootDomain;

// The fakes are declared before the adapters that refer to them, so they are constructed first and
// destroyed last.
struct TavrinControllerTest : ::testing::Test {
    FakeRootDomain root;
    FakePowerAssertions assertions;
    RootDomainLidSleepOverride lidOverride{root};
    PowerAssertionIdleSleepBlock block{assertions};
    std::unique_ptr<TavrinController> create() { return TavrinController::create(lidOverride, block); }
    std::vector<std::string> lines;
    LogFn log = [this](std::string_view l) { lines.emplace_back(l); };
};

TEST_F(TavrinControllerTest, CreationFailsWithoutServiceOrWhenOpenFailsAndReleasesTheService) {
    root.servicePresent = false;
    EXPECT_EQ(create(), nullptr);
    root.servicePresent = true;
    // Here the service is found but opening it fails, so creation has to give the service back:
    // liveServices must return to 0.
    root.openFails = true;
    EXPECT_EQ(create(), nullptr);
    EXPECT_EQ(root.liveServices, 0);
    EXPECT_EQ(OverrideConnection::current(), 0u);
}

TEST_F(TavrinControllerTest, PublishesTheConnectionForSignalHandlersUntilDestroyedAndClearsOnDestruction) {
    auto controller = create();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(OverrideConnection::current(), lidOverride.connection());
    ASSERT_TRUE(controller->enable());
    // Destruction alone, without disable(), must clear the flag, release the assertion, close the
    // connection and withdraw the published handle.
    controller.reset();
    EXPECT_FALSE(root.overrideSet);
    EXPECT_TRUE(assertions.live.empty());
    EXPECT_TRUE(root.openConnections.empty());
    EXPECT_EQ(root.liveServices, 0);
    EXPECT_EQ(OverrideConnection::current(), 0u);
}

TEST_F(TavrinControllerTest, EnableTwiceSendsTheSetTwiceButHoldsOneAssertion) {
    auto controller = create();
    EXPECT_TRUE(controller->enable());
    EXPECT_TRUE(controller->enable());
    // The set is sent again even when the override is already on, while the assertion is created
    // only if none is held.
    EXPECT_EQ(root.setCalls(), 2);
    EXPECT_EQ(assertions.created, 1);
    EXPECT_EQ(assertions.names, std::vector<std::string>{"Tavrin: keeping Mac awake"});
    EXPECT_TRUE(root.overrideSet);
}

TEST_F(TavrinControllerTest, FailedSetLeavesTheAssertionAsItWas) {
    auto controller = create();
    // The count is used up by failures: 1 fails the next set alone, and the enable() after it
    // succeeds. A failed set neither creates an assertion nor drops one already held.
    root.failSets = 1;
    EXPECT_FALSE(controller->enable());
    EXPECT_FALSE(controller->hasAssertion());
    ASSERT_TRUE(controller->enable());
    root.failSets = 1;
    EXPECT_FALSE(controller->enable());
    EXPECT_TRUE(controller->hasAssertion());
}

TEST_F(TavrinControllerTest, AssertionFailureAfterSetTakesTheOverrideBack) {
    auto controller = create();
    // The set goes through and the assertion then fails, so enable() sends one clear to undo its
    // first step and leaves neither in effect.
    assertions.failCreates = 1;
    EXPECT_FALSE(controller->enable());
    EXPECT_EQ(root.setCalls(), 1);
    EXPECT_EQ(root.clearCalls(), 1);
    EXPECT_FALSE(root.overrideSet);
    EXPECT_FALSE(controller->hasAssertion());
}

TEST_F(TavrinControllerTest, DisableSendsTheClearAndReleasesTheAssertionWhateverTheResult) {
    auto controller = create();
    EXPECT_TRUE(controller->disable()); // idle: clear sent, nothing to release
    EXPECT_EQ(root.clearCalls(), 1);
    ASSERT_TRUE(controller->enable());
    // A failed clear is reported through the return value but does not keep the assertion alive.
    root.failClears = 1;
    EXPECT_FALSE(controller->disable());
    EXPECT_FALSE(controller->hasAssertion());
    EXPECT_EQ(block.assertionID(), 0u);
    EXPECT_TRUE(assertions.live.empty());
}

TEST_F(TavrinControllerTest, FreshConnectionClearOpensClosesAndReports) {
    // The flag is set directly, with no controller and no open connection.
    root.overrideSet = true;
    EXPECT_TRUE(TavrinController::clearWithFreshConnection(lidOverride));
    EXPECT_FALSE(root.overrideSet);
    EXPECT_TRUE(root.openConnections.empty());
    EXPECT_EQ(root.liveServices, 0);
    root.failClears = 1;
    EXPECT_FALSE(TavrinController::clearWithFreshConnection(lidOverride));
    root.openFails = true;
    EXPECT_FALSE(TavrinController::clearWithFreshConnection(lidOverride));
    EXPECT_EQ(root.liveServices, 0);
}

// Each clear attempt uses up one failure, and -1 fails them all. With 2, both attempts on the
// controller's connection fail, one line is logged, and the third clear, on a fresh connection,
// succeeds. Without a controller the fresh connection is the only attempt, and nothing is logged
// even if it fails.
TEST_F(TavrinControllerTest, FallbackSequence) {
    struct Case {
        const char* name;
        bool withController;
        int failClears;
        bool expected;
        int clearCalls;
        int logLines;
    };
    const Case cases[] = {
        {"primary succeeds", true, 0, true, 1, 0},
        {"second primary succeeds", true, 1, true, 2, 0},
        {"fresh connection succeeds", true, 2, true, 3, 1},
        {"everything fails", true, -1, false, 3, 1},
        {"no controller", false, 0, true, 1, 0},
        {"no controller failing", false, -1, false, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New fakes for each row, so clearCalls() counts that row alone.
        FakeRootDomain r;
        FakePowerAssertions a;
        lines.clear();
        RootDomainLidSleepOverride o(r);
        PowerAssertionIdleSleepBlock b(a);
        auto controller = c.withController ? TavrinController::create(o, b) : nullptr;
        r.failClears = c.failClears;
        EXPECT_EQ(clearOverrideWithFallback(controller.get(), o, log), c.expected);
        EXPECT_EQ(r.clearCalls(), c.clearCalls);
        ASSERT_EQ(static_cast<int>(lines.size()), c.logLines);
        if (c.logLines == 1) {
            EXPECT_EQ(lines[0], "kernel flag clear failed on primary connection; trying fresh connection");
        }
        // The controller is destroyed at the end of this pass, after the counts are checked; with
        // failures switched off, a clear sent then can succeed.
        r.failClears = 0;
    }
}

} // namespace
} // namespace tavrin
