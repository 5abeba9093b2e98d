#include "platform/macos/SocketAutomationInbox.h"
#include "platform/macos/control/ControlClient.h"

#include "fakes/TempDir.h"

#include <QCoreApplication>
#include <QFileOpenEvent>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavrin::macos {
namespace {

using control::ClientResult;
using control::Request;

class SocketAutomationInboxTest : public ::testing::Test {
protected:
    int argc_ = 1;
    char name_[8] = "test";
    char* argv_[2] = {name_, nullptr};
    QCoreApplication app_{argc_, argv_};

    std::filesystem::path folder() const { return dir_.path() / "control"; }

    std::unique_ptr<SocketAutomationInbox> listen() {
        return SocketAutomationInbox::listen(folder(), [this](std::string_view line) { log_.emplace_back(line); });
    }

    // Sends from another thread, as tavrinctl is another process, while this thread runs the application's loop.
    ClientResult ask(const Request& request, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        auto answer = std::async(std::launch::async, [&] { return control::sendRequest(folder(), request, timeout); });
        while (answer.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return answer.get();
    }

    static Request action(AutomationAction a) { return Request{.kind = Request::Kind::action, .action = a, .url = {}}; }

    testing::TempDir dir_{"tavrin-channel"};
    std::vector<std::string> log_;
};

TEST_F(SocketAutomationInboxTest, ActionsAreAnsweredByTheHandlerAndTheFolderIsPrivate) {
    auto inbox = listen();
    ASSERT_TRUE(inbox);
    struct stat st {};
    ASSERT_EQ(::stat(folder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((folder() / control::kSocketName).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::vector<AutomationAction> asked;
    inbox->setActionHandler([&](AutomationAction a, AutomationInbox::Reply reply) {
        asked.push_back(a);
        if (a == AutomationAction::status) {
            reply({.ok = true, .text = "Tavrin is armed.", .value = "armed"});
        } else if (a == AutomationAction::arm) {
            reply({.ok = false, .text = "Could not set the\tkernel flag.\n", .value = {}});
        } else {
            reply({.ok = true, .text = "Done.", .value = {}});
            reply({.ok = true, .text = "A second reply is dropped.", .value = {}});
        }
    });
    const ClientResult status = ask(action(AutomationAction::status));
    ASSERT_EQ(status.outcome, ClientResult::Outcome::answered) << status.error;
    EXPECT_TRUE(status.answer.ok);
    EXPECT_EQ(status.answer.value, "armed");
    EXPECT_EQ(status.answer.text, "Tavrin is armed.");
    const ClientResult arm = ask(action(AutomationAction::arm));
    ASSERT_EQ(arm.outcome, ClientResult::Outcome::answered);
    EXPECT_FALSE(arm.answer.ok);
    EXPECT_EQ(arm.answer.text, "Could not set the kernel flag. ");
    EXPECT_EQ(ask(action(AutomationAction::toggle)).answer.text, "Done.");
    EXPECT_EQ(asked, (std::vector{AutomationAction::status, AutomationAction::arm, AutomationAction::toggle}));
}

TEST_F(SocketAutomationInboxTest, AReplyGivenLaterStillReachesItsCaller) {
    auto inbox = listen();
    ASSERT_TRUE(inbox);
    AutomationInbox::Reply pending;
    inbox->setActionHandler([&](AutomationAction, AutomationInbox::Reply reply) {
        pending = reply;
        QTimer::singleShot(0, [&] { pending({.ok = true, .text = "Later.", .value = {}}); });
    });
    EXPECT_EQ(ask(action(AutomationAction::disarm)).answer.text, "Later.");
}

TEST_F(SocketAutomationInboxTest, WithoutAHandlerTheAnswerIsNotReady) {
    auto inbox = listen();
    ASSERT_TRUE(inbox);
    const ClientResult result = ask(action(AutomationAction::arm));
    ASSERT_EQ(result.outcome, ClientResult::Outcome::answered);
    EXPECT_FALSE(result.answer.ok);
    EXPECT_EQ(result.answer.text, kAutomationNotReadyText);
}

TEST_F(SocketAutomationInboxTest, UrlsQueuedBeforeTheHandlerArriveInOrderOnALaterTurn) {
    auto inbox = listen();
    ASSERT_TRUE(inbox);
    EXPECT_TRUE(ask(Request{.kind = Request::Kind::openUrl, .action = {}, .url = "tavrin://arm"}).answer.ok);
    // The system's get-URL event, as Qt hands it to the application.
    QCoreApplication::instance()->installEventFilter(inbox.get());
    QFileOpenEvent opened(QUrl(QStringLiteral("tavrin://disarm")));
    EXPECT_TRUE(QCoreApplication::sendEvent(QCoreApplication::instance(), &opened));
    QFileOpenEvent file(QStringLiteral("/tmp/not-ours.txt"));
    EXPECT_FALSE(QCoreApplication::sendEvent(QCoreApplication::instance(), &file));

    std::vector<std::string> urls;
    inbox->setUrlHandler([&](const std::vector<std::string>& got) { urls.insert(urls.end(), got.begin(), got.end()); });
    EXPECT_TRUE(urls.empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(urls, (std::vector<std::string>{"tavrin://arm", "tavrin://disarm"}));
    ask(Request{.kind = Request::Kind::openUrl, .action = {}, .url = "tavrin://toggle"});
    EXPECT_EQ(urls.back(), "tavrin://toggle");
}

TEST_F(SocketAutomationInboxTest, NoApplicationIsNotRunningAndAGoneOneLeavesNoSocket) {
    EXPECT_EQ(ask(action(AutomationAction::status)).outcome, ClientResult::Outcome::notRunning);
    {
        auto inbox = listen();
        ASSERT_TRUE(inbox);
    }
    EXPECT_FALSE(std::filesystem::exists(folder() / control::kSocketName));
    EXPECT_EQ(ask(action(AutomationAction::status)).outcome, ClientResult::Outcome::notRunning);
}

TEST_F(SocketAutomationInboxTest, AFolderOthersMayEnterIsRefusedByBothEnds) {
    std::filesystem::create_directory(folder());
    std::filesystem::permissions(folder(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                               std::filesystem::perms::group_exec);
    EXPECT_FALSE(listen());
    ASSERT_FALSE(log_.empty());
    EXPECT_NE(log_.back().find("not a private folder"), std::string::npos);
    const ClientResult result = ask(action(AutomationAction::status));
    EXPECT_EQ(result.outcome, ClientResult::Outcome::failed);
    EXPECT_NE(result.error.find("not a private folder"), std::string::npos);

    // A link to a private folder is not the folder.
    std::filesystem::remove(folder());
    std::filesystem::create_directory(dir_.path() / "elsewhere");
    std::filesystem::permissions(dir_.path() / "elsewhere", std::filesystem::perms::owner_all);
    std::filesystem::create_directory_symlink(dir_.path() / "elsewhere", folder());
    EXPECT_FALSE(listen());
}

TEST_F(SocketAutomationInboxTest, RequestsThatAreNotOnesGetAnErrorAndSilentCallersAreClosed) {
    auto inbox = listen();
    ASSERT_TRUE(inbox);
    bool called = false;
    inbox->setActionHandler([&](AutomationAction, AutomationInbox::Reply) { called = true; });
    // Raw lines, as a caller other than tavrinctl might send them.
    const auto raw = [&](const std::string& bytes, bool waitForReply) {
        auto done = std::async(std::launch::async, [&] {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const std::string path = (folder() / control::kSocketName).string();
            std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
            std::string got;
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
                ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
                char buffer[256];
                for (ssize_t n; waitForReply && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
                    got.append(buffer, static_cast<std::size_t>(n));
                }
                if (!waitForReply) {
                    // The server closes a caller that says nothing whole: the read ends.
                    while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
                    }
                }
            }
            ::close(fd);
            return got;
        });
        while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return done.get();
    };
    EXPECT_EQ(raw("reboot\n", true), "error\ttavrinctl: not a request Tavrin knows\n");
    EXPECT_EQ(raw("open tavrin://arm\x1b[2J\n", true), "error\ttavrinctl: not a request Tavrin knows\n");
    EXPECT_EQ(raw(std::string(control::kMaxLine + 10, 'a'), false), "");
    EXPECT_EQ(raw("arm", false), ""); // no newline: closed at the deadline
    EXPECT_FALSE(called);
}

TEST_F(SocketAutomationInboxTest, LeaseRequestsReachTheLeaseHandlerAndStatusCarriesTheLeases) {
    auto inbox = listen();
    ASSERT_TRUE(inbox);
    const auto lease = [](LeaseRequest::Kind kind, const std::string& value) {
        Request request{.kind = Request::Kind::lease};
        request.lease = kind;
        request.value = value;
        return request;
    };
    EXPECT_EQ(ask(lease(LeaseRequest::Kind::forDuration, "2h")).answer.text, kAutomationNotReadyText);

    std::vector<std::pair<LeaseRequest::Kind, std::string>> asked;
    inbox->setLeaseHandler([&](LeaseRequest request, AutomationInbox::Reply reply) {
        asked.emplace_back(request.kind, request.value);
        EXPECT_FALSE(request.caller);
        if (request.value == "4242") {
            reply({.ok = false,
                   .text = "No process 4242 is running.",
                   .value = {},
                   .refusal = AutomationRefusal::invalidArgument});
        } else {
            reply({.ok = true, .text = "Tavrin is armed.", .value = "armed"});
        }
    });
    EXPECT_EQ(ask(lease(LeaseRequest::Kind::forDuration, "1h30m")).answer.value, "armed");
    EXPECT_TRUE(ask(lease(LeaseRequest::Kind::untilTime, "18:30")).answer.ok);
    const ClientResult refused = ask(lease(LeaseRequest::Kind::process, "4242"));
    EXPECT_FALSE(refused.answer.ok);
    EXPECT_EQ(refused.answer.text, "No process 4242 is running.");
    EXPECT_FALSE(refused.channel);
    EXPECT_EQ(asked,
              (std::vector<std::pair<LeaseRequest::Kind, std::string>>{{LeaseRequest::Kind::forDuration, "1h30m"},
                                                                       {LeaseRequest::Kind::untilTime, "18:30"},
                                                                       {LeaseRequest::Kind::process, "4242"}}));

    inbox->setActionHandler([](AutomationAction action, AutomationInbox::Reply reply) {
        EXPECT_EQ(action, AutomationAction::status);
        reply({.ok = true, .text = "Tavrin is armed.", .value = "armed", .leases = {"for 1:30 more", "until 18:30"}});
    });
    EXPECT_EQ(ask(Request{.kind = Request::Kind::leases}).answer.leases,
              (std::vector<std::string>{"for 1:30 more", "until 18:30"}));
}

// tavrinctl run's lease is its connection: held from the grant until the lease ends, whichever end ends it.
TEST_F(SocketAutomationInboxTest, ARunLeaseHoldsItsConnectionUntilEitherEndEndsIt) {
    auto inbox = listen();
    ASSERT_TRUE(inbox);
    // As the application holds a lease: the caller from the request, watched once granted; a refusal drops it
    // before its reply.
    std::unique_ptr<LeaseCaller> caller;
    std::vector<std::string> events;
    inbox->setLeaseHandler([&](LeaseRequest request, AutomationInbox::Reply reply) {
        EXPECT_EQ(request.kind, LeaseRequest::Kind::caller);
        if (request.task == "refused") {
            request.caller.reset();
            reply({.ok = false, .text = "Tavrin cannot arm now.", .value = {}});
            return;
        }
        EXPECT_EQ(request.task, "make -j8");
        EXPECT_EQ(request.pid, 4242);
        caller = std::move(request.caller);
        caller->watch({.finished = [&](int status) { events.push_back("finished " + std::to_string(status)); },
                       .gone = [&] { events.emplace_back("gone"); }});
        reply({.ok = true, .text = "Tavrin is armed.", .value = "armed"});
    });
    const auto run = [&](const std::string& task) {
        Request request{.kind = Request::Kind::lease};
        request.lease = LeaseRequest::Kind::caller;
        request.task = task;
        request.pid = 4242;
        return ask(request);
    };
    const auto until = [&](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return done();
    };
    const auto readAll = [](int fd) {
        std::string got;
        char buffer[256];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    };

    // The caller says its command finished; the lease's end closes the connection.
    ClientResult held = run("make -j8");
    ASSERT_TRUE(held.channel) << held.answer.text;
    ASSERT_TRUE(caller);
    EXPECT_EQ(caller->name(), "macos_channel_unit_tests (pid " + std::to_string(::getpid()) + ")");
    ASSERT_EQ(::send(held.channel->descriptor(), "finished 3\n", 11, MSG_NOSIGNAL), 11);
    ASSERT_TRUE(until([&] { return !events.empty(); }));
    EXPECT_EQ(events, std::vector<std::string>{"finished 3"});
    caller.reset();
    EXPECT_EQ(readAll(held.channel->descriptor()), "");

    // The caller goes away without a word.
    events.clear();
    held = run("make -j8");
    ASSERT_TRUE(held.channel);
    held.channel.reset();
    ASSERT_TRUE(until([&] { return !events.empty(); }));
    EXPECT_EQ(events, std::vector<std::string>{"gone"});
    caller.reset();

    // The application ends it (a disarm) and tells the caller why.
    events.clear();
    held = run("make -j8");
    ASSERT_TRUE(held.channel);
    caller->ended("disarmed from the menu");
    caller.reset();
    EXPECT_EQ(readAll(held.channel->descriptor()), "ended\tdisarmed from the menu\n");
    QCoreApplication::processEvents();
    EXPECT_TRUE(events.empty());

    // Refused: the answer arrives although the request, caller and all, is gone before it.
    const ClientResult refused = run("refused");
    EXPECT_FALSE(refused.answer.ok);
    EXPECT_EQ(refused.answer.text, "Tavrin cannot arm now.");
    EXPECT_FALSE(refused.channel);
}

// The folder keeps other users out; should it ever let one in, the kernel's peer credentials still do.
TEST_F(SocketAutomationInboxTest, ACallerOfAnotherUserIsClosedUnanswered) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can connect as another user";
    }
    auto inbox = listen();
    ASSERT_TRUE(inbox);
    bool called = false;
    inbox->setActionHandler([&](AutomationAction, AutomationInbox::Reply reply) {
        called = true;
        reply({.ok = true, .text = "Armed.", .value = "armed"});
    });
    for (const auto& open : {dir_.path(), folder()}) {
        std::filesystem::permissions(open, std::filesystem::perms::others_exec, std::filesystem::perm_options::add);
    }
    std::filesystem::permissions(folder() / control::kSocketName, std::filesystem::perms::all);
    const std::string path = (folder() / control::kSocketName).string();
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // nobody: connect, ask, and report what came back (0 bytes when closed unanswered, -1 when not connected).
        ::close(pipeFds[0]);
        char result = 'x';
        if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                result = 'c';
            } else {
                ::send(fd, "arm\n", 4, MSG_NOSIGNAL);
                char buffer[64];
                result = ::recv(fd, buffer, sizeof buffer, 0) > 0 ? 'a' : '0';
            }
        }
        // A byte the parent never gets ends its read with nothing, which it reports.
        ::_exit(::write(pipeFds[1], &result, 1) == 1 ? 0 : 1);
    }
    ::close(pipeFds[1]);
    char result = 0;
    auto read = std::async(std::launch::async, [&] { return ::read(pipeFds[0], &result, 1); });
    while (read.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ASSERT_EQ(read.get(), 1);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(result, '0') << "a: answered, c: could not connect, x: could not become nobody";
    EXPECT_FALSE(called);
    ASSERT_FALSE(log_.empty());
    EXPECT_NE(log_.back().find("refused a tavrinctl connection of user 65534"), std::string::npos);
}

TEST(ControlProtocol, RequestsAndRepliesRoundTrip) {
    for (auto a :
         {AutomationAction::arm, AutomationAction::disarm, AutomationAction::toggle, AutomationAction::status}) {
        const std::string line = control::formatRequest({.kind = Request::Kind::action, .action = a, .url = {}});
        ASSERT_EQ(line.back(), '\n');
        const auto parsed = control::parseRequest(line.substr(0, line.size() - 1));
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->action, a);
    }
    EXPECT_FALSE(control::parseRequest("ARM"));
    EXPECT_FALSE(control::parseRequest("arm "));
    EXPECT_FALSE(control::parseRequest("open "));
    EXPECT_EQ(control::parseRequest("open tavrin://arm?for=2h")->url, "tavrin://arm?for=2h");
    EXPECT_FALSE(control::parseReply("ok\tarmed"));
    EXPECT_FALSE(control::parseReply("fine"));
    EXPECT_EQ(control::parseReply("ok\t\tArmed.\n")->text, "Armed.");
    EXPECT_EQ(control::parseReply("error\tNo.")->text, "No.");

    // Leases: each request line and what it asks for, then lines that are none.
    const struct {
        const char* line;
        LeaseRequest::Kind kind;
        const char* value;
        const char* task;
        int pid;
    } leases[] = {
        {"arm for 1h30m", LeaseRequest::Kind::forDuration, "1h30m", "", 0},
        {"arm until 18:30", LeaseRequest::Kind::untilTime, "18:30", "", 0},
        {"arm pid 4242", LeaseRequest::Kind::process, "4242", "", 0},
        {"run 4242 make -j8", LeaseRequest::Kind::caller, "", "make -j8", 4242},
        {"run 17 ", LeaseRequest::Kind::caller, "", "", 17},
    };
    for (const auto& lease : leases) {
        const auto parsed = control::parseRequest(lease.line);
        ASSERT_TRUE(parsed) << lease.line;
        EXPECT_EQ(parsed->kind, Request::Kind::lease);
        EXPECT_EQ(parsed->lease, lease.kind) << lease.line;
        EXPECT_EQ(parsed->value, lease.value) << lease.line;
        EXPECT_EQ(parsed->task, lease.task) << lease.line;
        EXPECT_EQ(parsed->pid, lease.pid) << lease.line;
        EXPECT_EQ(control::formatRequest(*parsed), std::string(lease.line) + "\n");
    }
    for (const char* line : {"arm for ", "arm pid ", "arm pid 12x", "arm pid -1", "arm pid 99999999999", "run 12",
                             "run make 12", "run -1 make", "run 4242 make\x07", "leases please"}) {
        EXPECT_FALSE(control::parseRequest(line)) << line;
    }
    EXPECT_EQ(control::parseRequest("leases")->kind, Request::Kind::leases);
    const AutomationAnswer status{
        .ok = true, .text = "Tavrin is armed.", .value = "armed", .leases = {"for 1:30 more", "while\tmake runs"}};
    const auto read = control::parseReply(control::formatReply(status));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->text, "Tavrin is armed.");
    EXPECT_EQ(read->leases, (std::vector<std::string>{"for 1:30 more", "while make runs"}));

    // A held lease's lines.
    EXPECT_EQ(control::parseFinished("finished 130"), 130);
    EXPECT_FALSE(control::parseFinished("finished"));
    EXPECT_FALSE(control::parseFinished("finished -1"));
    EXPECT_EQ(control::formatEnded("Tavrin\tquit\n"), "ended\tTavrin quit \n");
    EXPECT_EQ(control::parseEnded("ended\tTavrin quit\n"), "Tavrin quit");
    EXPECT_FALSE(control::parseEnded("ended"));
}

} // namespace
} // namespace tavrin::macos
