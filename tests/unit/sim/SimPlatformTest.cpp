/*
 * Runs the simulated platform's ports against a machine directory while a second, outside view of
 * the same directory plays the tool or checks the result. File changes and channel requests reach
 * the application through the Qt event loop, so tests pump it with runUntil() and move blocking
 * outside calls to another thread. The root-domain and power-assertion tests skip the platform and
 * use the ports directly, reading effects back through newly opened devices. Each test has its own
 * directory and application object.
 */
#include "platform/sim/SimPlatform.h"
#include "platform/sim/SimBackEnd.h"
#include "platform/sim/SimPowerAssertions.h"
#include "platform/sim/SimRootDomain.h"
#include "platform/sim/machine/SimChannelClient.h"
#include "platform/sim/machine/SimDefaultsDevice.h"
#include "platform/sim/machine/SimNotificationCenterDevice.h"
#include "platform/sim/machine/SimRootDomainDevice.h"
#include "unit/sim/SimTestDir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using testing::SimTestDir;

// Runs the Qt event loop until done() holds or a generous limit passes (the limit only keeps a broken test from
// hanging; nothing here measures time).
bool runUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + 10s;
    // The condition is tested before the time limit and before any event is handled, so one that
    // already holds returns at once.
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Holds the one directory that both sides of a test share: create() gives the application's side,
// and outside() opens a separate machine on the same files.
class SimPlatformTest : public ::testing::Test {
protected:
    std::unique_ptr<Platform> create() {
        PlatformResult result = createSimPlatform(dir.state());
        // EXPECT and not ASSERT, because gtest's fatal checks cannot be used in a function that
        // returns a value. On failure the caller gets a null platform.
        EXPECT_TRUE(result.platform) << result.error;
        return std::move(result.platform);
    }
    std::shared_ptr<SimMachine> outside() {
        std::string error;
        auto machine = SimMachine::open(dir.state(), error);
        EXPECT_TRUE(machine) << error;
        return machine;
    }
    // Opens a new device on each call, so a check sees what reached the shared state and not what
    // the port under test remembers.
    std::unique_ptr<SimRootDomainDevice> rootDomain() {
        std::string error;
        return SimRootDomainDevice::open(outside(), error);
    }
    // The root domain and power assertions the simulated platform's lid and sleep ports are built on.
    struct MacShapedLayer {
        std::unique_ptr<SimRootDomain> rootDomain;
        std::unique_ptr<SimPowerAssertions> powerAssertions;
    };
    MacShapedLayer macShapedLayer() {
        SimBackEnd backEnd;
        backEnd.machine = outside();
        std::string error;
        auto device = std::shared_ptr<SimRootDomainDevice>(SimRootDomainDevice::open(backEnd.machine, error));
        EXPECT_TRUE(device) << error;
        // Both ports get the same device, so they act on one root-domain state.
        return {std::make_unique<SimRootDomain>(backEnd, device), std::make_unique<SimPowerAssertions>(device)};
    }

    int argc = 1;
    char name[8] = "test";
    char* argv[2] = {name, nullptr};
    // QCoreApplication keeps references to argc and argv, so they are declared before it and
    // outlive it.
    QCoreApplication app{argc, argv};
    SimTestDir dir;
};

// What a signal handler of the application has: the function and the connection number, nothing else.
SignalSafeScalarCall handlerCall = nullptr;
// A handler receives just the signal number, so whatever else it needs has to be at namespace
// scope before the signal is raised.
IoConnect handlerConnection = 0;
// Starts at -1, so a handler that never ran is not taken for success.
std::atomic<KernReturn> handlerResult{-1};
void clearFromHandler(int) {
    // The same selector, 12, that sets the override with 1 clears it with 0.
    handlerResult = handlerCall(handlerConnection, 12, 0);
}

TEST_F(SimPlatformTest, ASignalHandlerClearsTheOverrideWithTheConnectionNumberAlone) {
    auto layer = macShapedLayer();
    RootDomain& rd = *layer.rootDomain;
    const IoService service = rd.matchingService("IOPMrootDomain");
    ASSERT_NE(service, 0u);
    IoConnect connection = 0;
    ASSERT_EQ(rd.open(service, 0, connection), kKernSuccess);
    const std::uint64_t on = 1;
    ASSERT_EQ(rd.callScalarMethod(connection, 12, &on, 1), kKernSuccess);
    ASSERT_TRUE(rootDomain()->overrideSet());

    handlerCall = rd.signalSafeScalarCall();
    handlerConnection = connection;
    // Installed after both globals are filled in, since the handler calls through the pointer
    // without checking it.
    std::signal(SIGUSR1, clearFromHandler);
    // raise() returns after the handler has run, so the result can be read on the next line.
    std::raise(SIGUSR1);
    EXPECT_EQ(handlerResult.load(), kKernSuccess);
    EXPECT_FALSE(rootDomain()->overrideSet());
    const auto calls = rootDomain()->calls();
    ASSERT_FALSE(calls.empty());
    // The log entry is marked "signal", which shows that the clear took the handler's path and not
    // callScalarMethod().
    EXPECT_NE(calls.back().find("clear 0x00000000 signal"), std::string::npos) << calls.back();

    // Injected failures apply to the handler's call too; a closed or unknown connection reaches nothing.
    rootDomain()->failNext(SimRootDomainDevice::Failure::clear, 1);
    std::raise(SIGUSR1);
    EXPECT_EQ(handlerResult.load(), SimRootDomainDevice::kIOReturnError);
    rd.close(connection);
    // The handler still holds the old number. The call has to find that it is closed and report
    // so, not act on it.
    std::raise(SIGUSR1);
    EXPECT_EQ(handlerResult.load(), SimRootDomainDevice::kIOReturnNotOpen);
    EXPECT_EQ(handlerCall(0x7777, 12, 0), SimRootDomainDevice::kIOReturnNotOpen);
    rd.release(service);
}

TEST_F(SimPlatformTest, RootDomainPortAnswersAsTheKernelWould) {
    auto layer = macShapedLayer();
    RootDomain& rd = *layer.rootDomain;
    EXPECT_EQ(rd.matchingService("IOSomethingElse"), 0u);
    const IoService service = rd.matchingService("IOPMrootDomain");
    // Any nonzero start value will do: the failed open has to overwrite it with 0, so a caller
    // cannot go on with a stale number.
    IoConnect connection = 42;
    rootDomain()->setOpenFails(true);
    EXPECT_EQ(rd.open(service, 0, connection), SimRootDomainDevice::kIOReturnNotPermitted);
    EXPECT_EQ(connection, 0u);
    rootDomain()->setOpenFails(false);
    ASSERT_EQ(rd.open(service, 0, connection), kKernSuccess);
    const std::uint64_t two[] = {1, 1};
    EXPECT_EQ(rd.callScalarMethod(connection, 12, two, 2), SimRootDomainDevice::kIOReturnBadArgument);
    // One argument is the right count here, so the unknown connection number is the only thing
    // left to refuse.
    EXPECT_EQ(rd.callScalarMethod(connection + 1, 12, two, 1), SimRootDomainDevice::kIOReturnNotOpen);
    // Both refused calls carried a 1, which would have set the override had either got through.
    EXPECT_FALSE(rootDomain()->overrideSet());
    rd.close(connection);
    rd.release(service);
    EXPECT_EQ(rd.open(service, 0, connection), SimRootDomainDevice::kIOReturnBadArgument) << "released service";

    rootDomain()->setServicePresent(false);
    EXPECT_EQ(rd.matchingService("IOPMrootDomain"), 0u);

    // The property is set while the service is absent and must be visible once the service is
    // back.
    ASSERT_TRUE(rootDomain()->setProperty("AppleClamshellState", true).ok);
    rootDomain()->setServicePresent(true);
    const IoService again = rd.matchingService("IOPMrootDomain");
    EXPECT_EQ(rd.property(again, "AppleClamshellState"), std::optional<RegistryValue>(true));
    // A property that was never set gives no value rather than false.
    EXPECT_EQ(rd.property(again, "Missing"), std::nullopt);
}

TEST_F(SimPlatformTest, AssertionsLiveFromCreationToRelease) {
    auto layer = macShapedLayer();
    PowerAssertions& pa = *layer.powerAssertions;
    PowerAssertionId id = 0;
    ASSERT_EQ(pa.createWithName("PreventUserIdleSystemSleep", 255, "Tavrin: keeping Mac awake", id), kKernSuccess);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(rootDomain()->assertions().size(), 1u);
    EXPECT_EQ(pa.release(id), kKernSuccess);
    EXPECT_TRUE(rootDomain()->assertions().empty());
    // A number is good for one release; afterwards it is unknown.
    EXPECT_EQ(pa.release(id), SimRootDomainDevice::kIOReturnBadArgument);

    rootDomain()->failNext(SimRootDomainDevice::Failure::assertion, 1);
    EXPECT_EQ(pa.createWithName("PreventUserIdleSystemSleep", 255, "x", id), SimRootDomainDevice::kIOReturnError);
    // A failed creation leaves 0 in id, not the number of the earlier assertion, so it cannot be
    // released by mistake.
    EXPECT_EQ(id, 0u);
    EXPECT_TRUE(rootDomain()->assertions().empty());
}

TEST_F(SimPlatformTest, PreferencesHearOfOutsideWritesOnceEach) {
    auto platform = create();
    Preferences& prefs = *platform->preferences;
    // Registering a default is not a change: the observer added below first hears of "staysArmed".
    prefs.registerDefaults({{"armWithRightClick", true}});
    std::vector<std::string> heard;
    prefs.addObserver([&](const std::string& key) { heard.push_back(key); });

    SimDefaultsDevice store(outside());
    ASSERT_TRUE(store.write("staysArmed", true).ok);
    // The outside write is noticed through the event loop, so the loop has to run before the
    // observer can be told.
    ASSERT_TRUE(runUntil([&] { return !heard.empty(); }));
    EXPECT_EQ(heard, std::vector<std::string>{"staysArmed"});
    EXPECT_TRUE(prefs.boolValue("staysArmed"));
    EXPECT_TRUE(prefs.boolValue("armWithRightClick"));

    // Own writes are told at once and not again when the watch sees the file change.
    prefs.set("lowBatteryDisarmPercent", std::int64_t{30});
    // Checked before the loop runs again, so the observer must have been called inside set().
    ASSERT_EQ(heard.size(), 2u);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_EQ(heard.size(), 2u);
    EXPECT_EQ(std::get<std::int64_t>(store.read().values.at("lowBatteryDisarmPercent")), 30);

    ASSERT_TRUE(store.remove("staysArmed").ok);
    ASSERT_TRUE(runUntil([&] { return heard.size() == 3; }));
    EXPECT_EQ(heard.back(), "staysArmed");
    // "staysArmed" has no registered default, so after the removal there is no value at all.
    EXPECT_FALSE(prefs.value("staysArmed"));
}

TEST_F(SimPlatformTest, ACorruptPreferencesFileIsKeptAndTheLastValuesStay) {
    auto platform = create();
    Preferences& prefs = *platform->preferences;
    prefs.set("staysArmed", true);
    const std::string path = dir.state() + "/defaults.json";
    std::ofstream(path, std::ios::trunc) << "{not json";
    // The file cannot be parsed at this point, so this value lives in memory alone; the file must
    // not be replaced to store it.
    prefs.set("tavrinEnabled", true);
    // Gives the watch a chance to see the damaged file, which must not clear the values already
    // held.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_TRUE(prefs.boolValue("staysArmed"));
    EXPECT_TRUE(prefs.boolValue("tavrinEnabled"));
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{not json");
}

// The outside end of the channel blocks, so it runs on its own thread while the application's loop runs here.
template <class Fn> void fromOutside(Fn fn) {
    std::atomic<bool> done{false};
    std::thread outsider([&] {
        fn();
        done = true;
    });
    const bool finished = runUntil([&] { return done.load(); });
    // Joined before the assertion, since returning with a joinable thread would end the program.
    // The join also makes what fn() wrote visible to the caller.
    outsider.join();
    ASSERT_TRUE(finished);
}

TEST_F(SimPlatformTest, UrlsArriveInOrderIncludingThoseBeforeTheHandler) {
    {
        std::string error;
        auto machine = outside();
        // With true, the URL may be stored for later when nobody listens; no platform exists yet,
        // so the result is "queued". The other calls in this test pass false and expect delivery.
        ASSERT_EQ(SimChannelClient::openUrls(*machine, {"tavrin://queued"}, true, 1s, error),
                  SimChannelClient::UrlDelivery::queued);
    }
    auto platform = create();
    std::vector<std::string> received;
    std::atomic<int> answered{0};
    // openUrls() blocks until it is answered, and the answer needs this thread's loop, so the call
    // runs on its own thread.
    std::thread early([&] {
        std::string error;
        auto machine = outside();
        if (SimChannelClient::openUrls(*machine, {"tavrin://early1", "tavrin://early2"}, false, 10s, error) ==
            SimChannelClient::UrlDelivery::delivered) {
            ++answered;
        }
    });
    // The request is held until a handler exists; then everything arrives in order.
    ASSERT_TRUE(runUntil([&] { return SimChannelClient::listenerPid(*outside()).has_value(); }));
    // Gives the early request time to reach the platform while there is still no handler.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    platform->automationInbox->setUrlHandler(
        [&](const std::vector<std::string>& urls) { received.insert(received.end(), urls.begin(), urls.end()); });
    EXPECT_TRUE(received.empty()) << "delivered on a later turn, not inside setUrlHandler";
    // Waiting for the answer has to come before join(): joining first would stop the loop that the
    // early thread depends on.
    ASSERT_TRUE(runUntil([&] { return answered.load() == 1; }));
    early.join();
    fromOutside([&] {
        std::string error;
        auto machine = outside();
        EXPECT_EQ(SimChannelClient::openUrls(*machine, {"tavrin://later"}, false, 10s, error),
                  SimChannelClient::UrlDelivery::delivered)
            << error;
    });
    // The stored URL comes first, then the request that was held, then the one sent after the
    // handler was set.
    EXPECT_EQ(received,
              (std::vector<std::string>{"tavrin://queued", "tavrin://early1", "tavrin://early2", "tavrin://later"}));
}

TEST_F(SimPlatformTest, ActionsAreAnsweredByTheHandlerOrAsNotReady) {
    auto platform = create();
    auto ask = [&](const char* action) {
        SimChannelReply reply;
        fromOutside([&] {
            reply = SimChannelClient::request(*outside(), QJsonObject{{"topic", "action"}, {"action", action}}, 10s);
        });
        return reply;
    };
    SimChannelReply reply = ask("arm");
    ASSERT_TRUE(reply.answered) << reply.error;
    // "answered" means that a reply came back, while "ok" in the body tells whether the action
    // worked. Here the inbox itself replies, as no handler is set.
    EXPECT_FALSE(reply.body.value("ok").toBool());
    EXPECT_EQ(reply.body.value("text").toString(), "Tavrin is not ready yet. Try again in a moment.");

    std::vector<AutomationAction> asked;
    platform->automationInbox->setActionHandler([&](AutomationAction action, AutomationInbox::Reply answer) {
        asked.push_back(action);
        answer({true, "Tavrin is disarmed.", "disarmed"});
        // The first call settles the request; the checks below see its text and value and nothing
        // of this one.
        answer({false, "second answer is ignored", ""});
    });
    reply = ask("status");
    ASSERT_TRUE(reply.answered) << reply.error;
    EXPECT_TRUE(reply.body.value("ok").toBool());
    EXPECT_EQ(reply.body.value("text").toString(), "Tavrin is disarmed.");
    EXPECT_EQ(reply.body.value("value").toString(), "disarmed");
    EXPECT_EQ(asked, std::vector<AutomationAction>{AutomationAction::status});

    reply = ask("dance");
    // An unknown action still gets a reply, with "ok" false, so the sender need not wait for its
    // time limit.
    ASSERT_TRUE(reply.answered);
    EXPECT_FALSE(reply.body.value("ok").toBool());
    // Called directly and not through fromOutside(), so it blocks the thread that would have to
    // answer, and the 100 ms limit ends it.
    reply = SimChannelClient::request(*outside(), QJsonObject{{"topic", "nobody"}}, 100ms);
    EXPECT_FALSE(reply.answered) << "the loop is not running, so nothing can answer";
}

TEST_F(SimPlatformTest, ASecondInstanceLeavesTheChannelToTheFirst) {
    auto first = create();
    auto second = create();
    first->automationInbox->setActionHandler([](AutomationAction, AutomationInbox::Reply answer) {
        answer({true, "first", ""});
    });
    second->automationInbox->setActionHandler([](AutomationAction, AutomationInbox::Reply answer) {
        answer({true, "second", ""});
    });
    // Destroyed before the request is sent, so the end of the second instance must not take the
    // first one's channel with it.
    second.reset();
    SimChannelReply reply;
    fromOutside([&] {
        reply = SimChannelClient::request(*outside(), QJsonObject{{"topic", "action"}, {"action", "status"}}, 10s);
    });
    ASSERT_TRUE(reply.answered) << reply.error;
    EXPECT_EQ(reply.body.value("text").toString(), "first");
}

TEST_F(SimPlatformTest, NotificationsRecordTheDelegatesAnswerAndArriveFromAnyThread) {
    auto platform = create();
    struct Presenter final : NotificationCenterDelegate {
        std::uint32_t willPresent(const NotificationRequest&) override {
            return NotificationPresentation::list | NotificationPresentation::banner;
        }
    } presenter;
    UserNotifications& un = *platform->userNotifications;
    un.setDelegate(&presenter);
    bool granted = false;
    un.requestAuthorization(68, [&](bool g) { granted = g; });
    // Read without running the loop, so the callback must have been called before
    // requestAuthorization() returned.
    EXPECT_TRUE(granted);
    // The thread is joined before the loop runs again, so add() has to return without waiting for
    // this thread. The delivery is then awaited with runUntil().
    std::thread([&] { un.add({"com.velmar.tavrin.x", "Title", "Body"}); }).join();
    SimNotificationCenterDevice center(outside());
    ASSERT_TRUE(runUntil([&] { return !center.state().delivered.empty(); }));
    // 24 is the presenter's answer as stored: list is 8 and banner is 16.
    EXPECT_EQ(center.state().delivered[0].presentation, std::optional<std::uint32_t>(24));
    un.removeDelivered({"com.velmar.tavrin.x"});
    EXPECT_TRUE(center.state().delivered.empty());
    // The presenter is declared after the platform and so is destroyed first; clearing the
    // delegate keeps the platform from holding a dangling pointer.
    un.setDelegate(nullptr);
}

TEST_F(SimPlatformTest, ARefusedStateDirectoryGivesTheReason) {
    ::mkdir(dir.state().c_str(), 0755);
    // The reason given by SimMachine::open() has to pass through createSimPlatform() into the
    // result, next to a null platform.
    const PlatformResult result = createSimPlatform(dir.state());
    EXPECT_FALSE(result.platform);
    EXPECT_NE(result.error.find("chmod 700"), std::string::npos) << result.error;
}

} // namespace
} // namespace tavrin
