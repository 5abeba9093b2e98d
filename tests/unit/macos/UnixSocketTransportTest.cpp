#include "tools/tavrinctl/UnixSocketTransport.h"

#include "tools/tavrinctl/Commands.h"

#include "platform/macos/SocketAutomationInbox.h"

#include "fakes/TempDir.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <mutex>

namespace tavrinctl {
namespace {

using tavrin::AutomationAction;
using tavrin::AutomationInbox;
using tavrin::macos::SocketAutomationInbox;

// The application's side on a thread of its own, as it is another process; stopped when it goes.
class ApplicationThread {
public:
    ApplicationThread() {
        context_.moveToThread(&thread_);
        thread_.start();
    }
    ~ApplicationThread() {
        thread_.quit();
        thread_.wait();
    }
    ApplicationThread(const ApplicationThread&) = delete;
    ApplicationThread& operator=(const ApplicationThread&) = delete;

    // Runs fn on the thread and returns once it is done.
    void run(const std::function<void()>& fn) {
        QMetaObject::invokeMethod(&context_, fn, Qt::BlockingQueuedConnection);
    }

private:
    QThread thread_;
    QObject context_;
};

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

TEST_F(UnixSocketTransportTest, TheLeaseMethodsAndTheLeaseLines) {
    startApplication();
    std::vector<std::pair<tavrin::LeaseRequest::Kind, std::string>> asked;
    inbox_->setLeaseHandler([&](tavrin::LeaseRequest request, AutomationInbox::Reply reply) {
        asked.emplace_back(request.kind, request.value);
        reply({.ok = request.value != "0",
               .text = request.value == "0" ? "A pid is above zero." : "Tavrin is armed.",
               .value = "armed"});
    });
    inbox_->setActionHandler([](AutomationAction, AutomationInbox::Reply reply) {
        reply({.ok = true, .text = "Tavrin is armed.", .value = "armed", .leases = {"for 1:59 more"}});
    });
    EXPECT_EQ(call({"ArmFor", {QStringLiteral("2h")}, true}).state, "armed");
    EXPECT_EQ(call({"ArmUntil", {QStringLiteral("18:30")}, true}).outcome, Reply::Outcome::answered);
    EXPECT_EQ(call({"ArmWhileProcess", {QVariant::fromValue(4242u)}, true}).outcome, Reply::Outcome::answered);
    const Reply refused = call({"ArmWhileProcess", {QVariant::fromValue(0u)}, true});
    EXPECT_EQ(refused.outcome, Reply::Outcome::refused);
    EXPECT_EQ(refused.text, "A pid is above zero.");
    EXPECT_EQ(asked, (std::vector<std::pair<tavrin::LeaseRequest::Kind, std::string>>{
                         {tavrin::LeaseRequest::Kind::forDuration, "2h"},
                         {tavrin::LeaseRequest::Kind::untilTime, "18:30"},
                         {tavrin::LeaseRequest::Kind::process, "4242"},
                         {tavrin::LeaseRequest::Kind::process, "0"}}));
    EXPECT_EQ(call({"Leases", {}, false}).lines, std::vector<std::string>{"for 1:59 more"});
    EXPECT_TRUE(call({"Status", {}, false}).lines.empty());
}

// tavrinctl run's lease against an application on a thread of its own, as it is another process: the lease ends
// with the command, or the application ends it and tavrinctl hears why.
TEST_F(UnixSocketTransportTest, ARunLeaseEndsWithTheCommandOrIsEndedEarly) {
    ApplicationThread application;
    std::mutex mutex;
    std::unique_ptr<tavrin::LeaseCaller> caller; // the application's thread only
    std::vector<std::string> events;
    application.run([&] {
        startApplication();
        inbox_->setLeaseHandler([&](tavrin::LeaseRequest request, AutomationInbox::Reply reply) {
            caller = std::move(request.caller);
            caller->watch({.finished =
                               [&](int status) {
                                   const std::lock_guard lock(mutex);
                                   events.push_back("finished " + std::to_string(status));
                                   caller.reset();
                               },
                           .gone =
                               [&] {
                                   const std::lock_guard lock(mutex);
                                   events.emplace_back("gone");
                                   caller.reset();
                               }});
            reply({.ok = true, .text = "Tavrin is armed.", .value = "armed"});
        });
    });
    UnixSocketTransport transport(folder_, {}, std::chrono::seconds(20));

    Reply reply;
    std::unique_ptr<HeldLease> lease = transport.hold("make", 4242, reply);
    ASSERT_TRUE(lease) << reply.text;
    EXPECT_EQ(reply.state, "armed");
    std::vector<std::string> endedEarly;
    const auto waitForEnd = [&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (endedEarly.empty() && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        }
    };
    lease->onEndedEarly = [&](const std::string& why) { endedEarly.push_back(why); };
    // finished() returns once the application has ended the lease and closed the connection.
    lease->finished(130);
    {
        const std::lock_guard lock(mutex);
        EXPECT_EQ(events, std::vector<std::string>{"finished 130"});
    }
    lease.reset();

    lease = transport.hold("make", 4242, reply);
    ASSERT_TRUE(lease);
    lease->onEndedEarly = [&](const std::string& why) { endedEarly.push_back(why); };
    application.run([&] {
        caller->ended("disarmed from the menu");
        caller.reset();
    });
    waitForEnd();
    EXPECT_EQ(endedEarly, std::vector<std::string>{"disarmed from the menu"});
    lease->finished(0); // after the end: nothing is sent
    lease.reset();

    // Tavrin going away ends it too.
    lease = transport.hold("make", 4242, reply);
    ASSERT_TRUE(lease);
    endedEarly.clear();
    lease->onEndedEarly = [&](const std::string& why) { endedEarly.push_back(why); };
    application.run([&] {
        inbox_.reset();
        caller.reset();
    });
    waitForEnd();
    ASSERT_EQ(endedEarly.size(), 1u);
    EXPECT_NE(endedEarly.front().find("Tavrin went away"), std::string::npos);
    lease.reset();
    {
        const std::lock_guard lock(mutex);
        EXPECT_EQ(events, std::vector<std::string>{"finished 130"});
    }
}

// Where runCommandLine's transport finds the socket in the test below.
std::filesystem::path runFolder;

// tavrinctl's own command lines over the socket: run exits with its command's status once the application has
// heard it, and status lists what holds the arm.
TEST_F(UnixSocketTransportTest, TavrinctlRunAndStatusOverTheSocket) {
    ApplicationThread application;
    std::mutex mutex;
    std::unique_ptr<tavrin::LeaseCaller> caller; // the application's thread only
    std::vector<std::string> heard;
    application.run([&] {
        startApplication();
        inbox_->setLeaseHandler([&](tavrin::LeaseRequest request, AutomationInbox::Reply reply) {
            {
                const std::lock_guard lock(mutex);
                heard.push_back("run " + request.task + " " + std::to_string(request.pid > 0));
            }
            caller = std::move(request.caller);
            caller->watch({.finished =
                               [&](int status) {
                                   const std::lock_guard lock(mutex);
                                   heard.push_back("finished " + std::to_string(status));
                                   caller.reset();
                               },
                           .gone = [&] { caller.reset(); }});
            reply({.ok = true, .text = "Tavrin is armed.", .value = "armed"});
        });
        inbox_->setActionHandler([](AutomationAction, AutomationInbox::Reply reply) {
            reply({.ok = true, .text = "Tavrin is armed.", .value = "armed", .leases = {"while sh (pid 42) runs"}});
        });
    });
    // The command line takes a plain function for its transport: the folder reaches it through the fixture's one.
    runFolder = folder_;
    const auto transport = []() -> std::unique_ptr<Transport> {
        return std::make_unique<UnixSocketTransport>(runFolder, UnixSocketTransport::Launcher{},
                                                     std::chrono::seconds(20));
    };
    const auto text = [](std::FILE* file) {
        std::rewind(file);
        std::string all;
        for (int c; (c = std::fgetc(file)) != EOF;) {
            all += static_cast<char>(c);
        }
        return all;
    };
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_TRUE(out && err);
    EXPECT_EQ(runCommandLine({"run", "--", "/bin/sh", "-c", "exit 3"}, out, err, transport), 3) << text(err);
    {
        const std::lock_guard lock(mutex);
        EXPECT_EQ(heard, (std::vector<std::string>{"run sh 1", "finished 3"}));
    }
    EXPECT_EQ(runCommandLine({"status"}, out, err, transport), 0) << text(err);
    EXPECT_NE(text(out).find("Tavrin is armed.\n  while sh (pid 42) runs\n"), std::string::npos) << text(out);
    std::fclose(out);
    std::fclose(err);
    application.run([&] {
        caller.reset();
        inbox_.reset();
    });
}

} // namespace
} // namespace tavrinctl
