#include "tools/tavrinctl/UnixSocketTransport.h"

#include "platform/macos/SocketAutomationInbox.h"

#include "fakes/TempDir.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <future>

namespace tavrinctl {
namespace {

using tavrin::AutomationAction;
using tavrin::AutomationInbox;
using tavrin::macos::SocketAutomationInbox;

// tavrinctl's requests as its commands make them, through the socket to the application's inbox.
class UnixSocketTransportTest : public ::testing::Test {
protected:
    int argc_ = 1;
    char name_[8] = "test";
    char* argv_[2] = {name_, nullptr};
    QCoreApplication app_{argc_, argv_};
    tavrin::testing::TempDir dir_{"tavrin-ctl"};
    std::filesystem::path folder_ = dir_.path() / "control";
    std::unique_ptr<SocketAutomationInbox> inbox_;
    int launches_ = 0;

    void startApplication() {
        inbox_ = SocketAutomationInbox::listen(folder_, {});
        ASSERT_TRUE(inbox_);
    }

    // The transport runs on its own thread, as tavrinctl is its own process; launching starts the inbox here.
    Reply call(const Request& request, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        std::atomic<bool> launchAsked{false};
        UnixSocketTransport transport(
            folder_,
            [&] {
                launchAsked = true;
                return true;
            },
            timeout);
        auto reply = std::async(std::launch::async, [&] { return transport.call(request); });
        while (reply.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
            if (launchAsked.exchange(false)) {
                ++launches_;
                startApplication();
                inbox_->setActionHandler([](AutomationAction, AutomationInbox::Reply reply) {
                    reply({.ok = true, .text = "Tavrin is armed.", .value = "armed"});
                });
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return reply.get();
    }
};

TEST_F(UnixSocketTransportTest, AnswersRefusalsAndTheStateWord) {
    startApplication();
    inbox_->setActionHandler([](AutomationAction action, AutomationInbox::Reply reply) {
        if (action == AutomationAction::arm) {
            reply({.ok = false, .text = "The kernel refused the lid-sleep override.", .value = {}});
        } else {
            reply({.ok = true, .text = "Tavrin is disarmed.", .value = "disarmed"});
        }
    });
    const Reply status = call({"Status", {}, false});
    EXPECT_EQ(status.outcome, Reply::Outcome::answered);
    EXPECT_EQ(status.text, "Tavrin is disarmed.");
    EXPECT_EQ(status.state, "disarmed");
    const Reply arm = call({"Arm", {}, true});
    EXPECT_EQ(arm.outcome, Reply::Outcome::refused);
    EXPECT_EQ(arm.text, "The kernel refused the lid-sleep override.");
    EXPECT_EQ(launches_, 0);
    EXPECT_EQ(call({"Reboot", {}, false}).outcome, Reply::Outcome::failed);
    EXPECT_EQ(call({"OpenURL", {}, false}).outcome, Reply::Outcome::failed);
}

TEST_F(UnixSocketTransportTest, NotRunningUnlessTheRequestMayStartTavrin) {
    const Reply status = call({"Status", {}, false});
    EXPECT_EQ(status.outcome, Reply::Outcome::notRunning);
    EXPECT_EQ(status.text, "Tavrin is not running");
    EXPECT_EQ(launches_, 0);

    const Reply arm = call({"Arm", {}, true});
    EXPECT_EQ(launches_, 1);
    EXPECT_EQ(arm.outcome, Reply::Outcome::answered);
    EXPECT_EQ(arm.state, "armed");
}

TEST_F(UnixSocketTransportTest, AStartingTavrinIsAskedAgainUntilItIsReady) {
    startApplication();
    // No handler yet: the inbox answers "not ready"; the handler arrives a few turns later.
    int turns = 0;
    UnixSocketTransport transport(folder_, {}, std::chrono::seconds(20));
    auto reply = std::async(std::launch::async, [&] { return transport.call({"Toggle", {}, true}); });
    while (reply.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        if (++turns == 30) {
            inbox_->setActionHandler([](AutomationAction, AutomationInbox::Reply r) {
                r({.ok = true, .text = "Toggled.", .value = "armed"});
            });
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    const Reply got = reply.get();
    EXPECT_EQ(got.outcome, Reply::Outcome::answered);
    EXPECT_EQ(got.text, "Toggled.");

    // Never ready within the deadline: the not-ready answer is the refusal.
    inbox_->setActionHandler(nullptr);
    const Reply late = call({"Toggle", {}, true}, std::chrono::milliseconds(300));
    EXPECT_EQ(late.outcome, Reply::Outcome::refused);
    EXPECT_EQ(late.text, tavrin::kAutomationNotReadyText);
}

TEST_F(UnixSocketTransportTest, OpenURLHandsTheUrlOver) {
    startApplication();
    std::vector<std::string> urls;
    inbox_->setUrlHandler([&](const std::vector<std::string>& got) { urls = got; });
    EXPECT_EQ(call({"OpenURL", {QStringLiteral("tavrin://arm")}, true}).outcome, Reply::Outcome::answered);
    EXPECT_EQ(urls, std::vector<std::string>{"tavrin://arm"});
}

} // namespace
} // namespace tavrinctl
