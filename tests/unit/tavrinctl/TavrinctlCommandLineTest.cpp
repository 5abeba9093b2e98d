// tavrinctl's command line against a transport of the test's: which request each command sends, what it prints
// where, and its exit status.

#include "tools/tavrinctl/Commands.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdio>
#include <optional>
#include <unistd.h>

namespace tavrinctl {
namespace {

// What the transport answers, and what it was asked.
Reply gAnswer;
// What the transports of one command line recorded. run() empties this, gHeld and gNotifications
// first, so counts and indexes in a test concern the latest run alone.
std::vector<Request> gRequests;
// The leases tavrinctl run held: the task and pid it named, and the status it finished with (-1: not yet).
struct HeldRecord {
    std::string task;
    int pid = 0;
    int status = -1;
};
// One record for each granted lease. The records outlive the lease objects, so a test can still
// read the final status after runCommandLine has returned.
std::vector<HeldRecord> gHeld;
std::vector<std::string> gNotifications;

// Refers to its record by index, not by pointer: a later push_back may move the elements of gHeld,
// but the index stays right.
class ScriptedLease final : public HeldLease {
public:
    explicit ScriptedLease(std::size_t index) : index_(index) {}
    void finished(int status) override { gHeld.at(index_).status = status; }

private:
    std::size_t index_;
};

// Keeps no state of its own. runCommandLine gets only the factory, so a test never holds the
// transport object and has to script and read it through the globals.
class ScriptedTransport final : public Transport {
public:
    Reply call(const Request& request) override {
        gRequests.push_back(request);
        return gAnswer;
    }
    std::unique_ptr<HeldLease> hold(const std::string& task, int pid, Reply& reply) override {
        // A hold counts as a request too, so that an empty gRequests also proves that no lease was
        // asked for. The arguments stay empty here; task and pid go to gHeld.
        gRequests.push_back(Request{"ArmWhileRunning", {}, true});
        // Filled in before the outcome is looked at: the caller needs the reason for a refusal,
        // and with nullptr as the return value this is the only way it gets one.
        reply = gAnswer;
        if (reply.outcome != Reply::Outcome::answered) {
            return nullptr;
        }
        // Only a granted lease gets a record, and its status stays -1 until finished() is called.
        // The first record of a run has index 0, which is size() - 1 right after the push.
        gHeld.push_back({task, pid});
        return std::make_unique<ScriptedLease>(gHeld.size() - 1);
    }
    bool notify(const std::string& text) override {
        gNotifications.push_back(text);
        return true;
    }
};

std::unique_ptr<Transport> makeScripted() {
    return std::make_unique<ScriptedTransport>();
}

struct Result {
    int status;
    std::string out;
    std::string err;
};

// Reads back everything written to the file and closes it, so it can be called once per file. The
// rewind is needed because the position stands at the end after the writing, and because C
// requires a repositioning between writing and reading one stream. A file made by tmpfile()
// disappears when it is closed.
std::string contents(std::FILE* file) {
    std::rewind(file);
    std::string text;
    char buffer[512];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, file)) {
        text.append(buffer, n);
    }
    std::fclose(file);
    return text;
}

// Runs one command line from a clean record and returns its status with both streams apart. The
// one answer given serves for each request the command makes.
Result run(const std::vector<std::string>& arguments, Reply answer = {}) {
    gAnswer = std::move(answer);
    gRequests.clear();
    gHeld.clear();
    gNotifications.clear();
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const int status = runCommandLine(arguments, out, err, makeScripted);
    return {status, contents(out), contents(err)};
}

using O = Reply::Outcome;

// Status 0 is success, 1 a refusal or a failure, 3 an application that is not running. For the
// status command, 3 also stands for a state other than armed, and "not running" is then an answer:
// it goes to stdout, with a full stop, and not to stderr. The quiet option empties stdout, whether
// it stands before or after the command, and leaves the exit status as it is.
TEST(TavrinctlCommandLine, EachOutcomeHasItsExitStatusAndItsStream) {
    const struct {
        std::vector<std::string> arguments;
        Reply answer;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {{"arm"}, {O::answered, "Tavrin armed.", "armed"}, 0, "Tavrin armed.\n", ""},
        {{"--quiet", "arm"}, {O::answered, "Tavrin armed.", "armed"}, 0, "", ""},
        {{"arm"}, {O::refused, "it said no", {}}, 1, "", "tavrinctl: it said no\n"},
        {{"toggle"}, {O::failed, "no answer", {}}, 1, "", "tavrinctl: no answer\n"},
        {{"disarm"}, {O::notRunning, "Tavrin is not running", {}}, 3, "", "tavrinctl: Tavrin is not running\n"},
        {{"status"}, {O::answered, "Tavrin is armed.", "armed"}, 0, "Tavrin is armed.\n", ""},
        {{"status"}, {O::answered, "Tavrin is disarmed.", "disarmed"}, 3, "Tavrin is disarmed.\n", ""},
        {{"status", "--quiet"}, {O::answered, "Tavrin is restore pending.", "restore pending"}, 3, "", ""},
        {{"status"}, {O::notRunning, "Tavrin is not running", {}}, 3, "Tavrin is not running.\n", ""},
        {{"-q", "status"}, {O::notRunning, "Tavrin is not running", {}}, 3, "", ""},
        {{"open", "tavrin://arm"}, {O::answered, "", ""}, 0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const Result r = run(c.arguments, c.answer);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        // An armed status also names what holds the arm.
        const bool armedStatus = c.arguments == std::vector<std::string>{"status"} && c.answer.state == "armed";
        // The arguments are compared as well as the state, because the arm cases are also answered
        // with "armed" but send one request. Plain status with "armed" sends two; with "disarmed"
        // it sends one.
        EXPECT_EQ(gRequests.size(), armedStatus ? 2u : 1u);
    }
    // The scripted answer is returned for both requests of an armed status, so the lines are there
    // whichever of the two replies they are read from. Each is printed below the state, indented
    // by two spaces.
    Reply withLeases{O::answered, "Tavrin is armed.", "armed"};
    withLeases.lines = {"for 1:23 more", "while make (pid 4242) runs"};
    EXPECT_EQ(run({"status"}, withLeases).out, "Tavrin is armed.\n  for 1:23 more\n  while make (pid 4242) runs\n");
}

// Durations and times of day travel as the text that was typed, and reading them is left to the
// application. The process id is the exception: tavrinctl turns it into an unsigned number itself.
TEST(TavrinctlCommandLine, ArmWithAnEndAsksForItsLease) {
    const struct {
        std::vector<std::string> arguments;
        const char* method;
        QVariant value;
    } cases[] = {
        {{"arm", "--for", "2h"}, "ArmFor", QStringLiteral("2h")},
        {{"arm", "--until", "18:30"}, "ArmUntil", QStringLiteral("18:30")},
        {{"--quiet", "arm", "--pid", "4242"}, "ArmWhileProcess", QVariant::fromValue(4242u)},
        {{"arm", "--for", "0s"}, "ArmFor", QStringLiteral("0s")}, // the application reads and refuses it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const Result r = run(c.arguments, {O::answered, "Tavrin armed for 2:00 more.", "armed"});
        EXPECT_EQ(r.status, 0);
        ASSERT_EQ(gRequests.size(), 1u);
        EXPECT_EQ(gRequests[0].method, c.method);
        EXPECT_TRUE(gRequests[0].startApplication);
        EXPECT_EQ(gRequests[0].arguments, QVariantList{c.value});
    }
    // The application's refusal gives status 1 and its reason is printed unchanged behind the
    // program's name. Below, "make" as a process id fails in tavrinctl itself: status 2, and no
    // request goes out.
    const Result refused =
        run({"arm", "--for", "8d"}, {O::refused, "\"8d\" is longer than the 7 days a lease may last", {}});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "tavrinctl: \"8d\" is longer than the 7 days a lease may last\n");

    const Result notANumber = run({"arm", "--pid", "make"});
    EXPECT_EQ(notANumber.status, 2);
    EXPECT_EQ(notANumber.err, "tavrinctl: \"make\" is not a process id\n");
    EXPECT_TRUE(gRequests.empty());
}

TEST(TavrinctlCommandLine, RunHoldsALeaseForTheCommandAndExitsWithItsStatus) {
    int argc = 1;
    char name[] = "tavrinctl";
    char* argv[] = {name, nullptr};
    // QCoreApplication keeps referring to argc and argv, so both are declared before it and
    // outlive it.
    QCoreApplication application(argc, argv);

    const Reply granted{O::answered, "Tavrin armed while sh runs.", "armed"};
    Result r = run({"run", "--", "sh", "-c", "exit 7"}, granted);
    EXPECT_EQ(r.status, 7);
    ASSERT_EQ(gHeld.size(), 1u);
    // The task is the program's name alone, without "-c" and what follows it.
    EXPECT_EQ(gHeld[0].task, "sh");
    EXPECT_GT(gHeld[0].pid, 0);
    EXPECT_EQ(gHeld[0].status, 7);

    // Its own options are the command's; a signal's end is 128 + its number.
    r = run({"run", "sh", "-c", "kill -TERM $$", "--quiet"}, granted);
    // SIGTERM is 15, so both the exit status and the status reported to the lease are 143.
    EXPECT_EQ(r.status, 128 + 15);
    EXPECT_EQ(gHeld.at(0).status, 128 + 15);

    // Refused: the command never runs (it would have made the file).
    const std::string marker = "/tmp/tavrinctl-run-" + std::to_string(::getpid());
    // The process id in the marker's name keeps test processes that run at the same time from
    // seeing each other's file.
    r = run({"run", "--", "touch", marker}, {O::refused, "Tavrin could not change the lid-sleep setting", {}});
    EXPECT_EQ(r.status, 1);
    // access() returns 0 for a file that exists, so any other value shows that touch did not run.
    EXPECT_NE(::access(marker.c_str(), F_OK), 0);
    r = run({"run", "--", "touch", marker}, {O::notRunning, "Tavrin is not running", {}});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(::access(marker.c_str(), F_OK), 0);

    // What cannot be run asks for nothing.
    r = run({"run", "--", "no-such-command-for-tavrinctl"}, granted);
    // As in a shell, 127 is a command that was not found and 126 one that was found but cannot be
    // executed, such as the directory "/" below. Both are settled before the lease is asked for:
    // the answer would have granted it, yet nothing was requested.
    EXPECT_EQ(r.status, 127);
    EXPECT_EQ(r.err, "tavrinctl: cannot run no-such-command-for-tavrinctl: command not found\n");
    EXPECT_TRUE(gRequests.empty());
    r = run({"run", "/"}, granted);
    EXPECT_EQ(r.status, 126);
    EXPECT_TRUE(gRequests.empty());
}

TEST(TavrinctlCommandLine, CommandsAskForTheirMethodAndOnlyTheChangingOnesStartTavrin) {
    const struct {
        const char* command;
        const char* method;
        bool start;
    } cases[] = {
        {"arm", "Arm", true}, {"toggle", "Toggle", true}, {"disarm", "Disarm", false}, {"status", "Status", false}};
    for (const auto& c : cases) {
        // Only the request matters here, so the default answer is used. Its state is not "armed",
        // which keeps status at a single request.
        run({c.command});
        ASSERT_EQ(gRequests.size(), 1u);
        EXPECT_EQ(gRequests[0].method, c.method);
        EXPECT_EQ(gRequests[0].startApplication, c.start) << c.command;
        EXPECT_TRUE(gRequests[0].arguments.isEmpty());
    }
    // The scheme is accepted in capitals and without slashes, and the address is passed on exactly
    // as typed.
    run({"open", "TAVRIN:toggle"});
    ASSERT_EQ(gRequests.size(), 1u);
    EXPECT_EQ(gRequests[0].method, "OpenURL");
    EXPECT_TRUE(gRequests[0].startApplication);
    EXPECT_EQ(gRequests[0].arguments, QVariantList{QStringLiteral("TAVRIN:toggle")});
}

// Launchers show no output: their actions ask for the answer, or the reason, as a notification.
TEST(TavrinctlCommandLine, NotifyShowsTheAnswerOrTheReasonToo) {
    const Result armed = run({"--notify", "arm"}, {O::answered, "Tavrin armed.", "armed"});
    // The notification comes in addition to the normal output and carries the same text without
    // the line break.
    EXPECT_EQ(armed.out, "Tavrin armed.\n");
    EXPECT_EQ(gNotifications, std::vector<std::string>{"Tavrin armed."});
    run({"-n", "toggle"}, {O::refused, "it said no", {}});
    EXPECT_EQ(gNotifications, std::vector<std::string>{"it said no"});
    // The notification has the full stop of the line that status prints, not the bare reason from
    // the reply.
    run({"-n", "status"}, {O::notRunning, "Tavrin is not running", {}});
    EXPECT_EQ(gNotifications, std::vector<std::string>{"Tavrin is not running."});
    // Without the option nothing is shown. The list is empty because run() cleared the entry of
    // the call before.
    run({"disarm"}, {O::answered, "Tavrin disarmed.", "disarmed"});
    EXPECT_TRUE(gNotifications.empty());
}

TEST(TavrinctlCommandLine, HelpAndVersionGoToStdoutAndWrongUsageIsStatusTwoWithoutAsking) {
    for (const char* help : {"--help", "-h"}) {
        // Help wins over a command that precedes it: "arm --help" prints the usage and arms
        // nothing.
        const Result r = run({"arm", help});
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("Usage: tavrinctl"), std::string::npos);
        // Goes through the real command table, so a command added there without a line in the
        // usage text fails here.
        for (const Command& command : commands()) {
            EXPECT_NE(r.out.find(std::string("  ") + command.name), std::string::npos) << command.name;
        }
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(gRequests.empty());
    }
    const Result version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    // rfind with position 0 can match only at the very start, which makes this a test for the
    // prefix. The version itself is left open.
    EXPECT_EQ(version.out.rfind("tavrinctl ", 0), 0u);

    // Covers a missing or unknown command, an unknown option, too many or too few arguments, an
    // address without the tavrin scheme, an end without its value, two ends at once, an end given
    // to disarm, and run without a command.
    const std::vector<std::vector<std::string>> wrong = {
        {},
        {"explode"},
        {"--frobnicate", "arm"},
        {"arm", "now"},
        {"open"},
        {"open", "a", "b"},
        {"open", "https://example.com/arm"},
        {"open", "xdg-open"},
        {"arm", "--for"},
        {"arm", "--for", "1h", "--pid", "3"},
        {"disarm", "--for", "1h"},
        {"run"},
        {"run", "--"},
    };
    for (const auto& arguments : wrong) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        const Result r = run(arguments);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("tavrinctl: ", 0), 0u) << r.err;
        EXPECT_TRUE(gRequests.empty());
    }
}

} // namespace
} // namespace tavrinctl
