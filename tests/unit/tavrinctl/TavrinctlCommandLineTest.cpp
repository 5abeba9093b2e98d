// tavrinctl's command line against a transport of the test's: which request each command sends, what it prints
// where, and its exit status.

#include "tools/tavrinctl/Commands.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

namespace tavrinctl {
namespace {

// What the transport answers, and what it was asked.
Reply gAnswer;
std::vector<Request> gRequests;

class ScriptedTransport final : public Transport {
public:
    Reply call(const Request& request) override {
        gRequests.push_back(request);
        return gAnswer;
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

Result run(const std::vector<std::string>& arguments, Reply answer = {}) {
    gAnswer = std::move(answer);
    gRequests.clear();
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const int status = runCommandLine(arguments, out, err, makeScripted);
    return {status, contents(out), contents(err)};
}

using O = Reply::Outcome;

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
        EXPECT_EQ(gRequests.size(), 1u);
    }
}

TEST(TavrinctlCommandLine, CommandsAskForTheirMethodAndOnlyTheChangingOnesStartTavrin) {
    const struct {
        const char* command;
        const char* method;
        bool start;
    } cases[] = {
        {"arm", "Arm", true}, {"toggle", "Toggle", true}, {"disarm", "Disarm", false}, {"status", "Status", false}};
    for (const auto& c : cases) {
        run({c.command});
        ASSERT_EQ(gRequests.size(), 1u);
        EXPECT_EQ(gRequests[0].method, c.method);
        EXPECT_EQ(gRequests[0].startApplication, c.start) << c.command;
        EXPECT_TRUE(gRequests[0].arguments.isEmpty());
    }
    run({"open", "TAVRIN:toggle"});
    ASSERT_EQ(gRequests.size(), 1u);
    EXPECT_EQ(gRequests[0].method, "OpenURL");
    EXPECT_TRUE(gRequests[0].startApplication);
    EXPECT_EQ(gRequests[0].arguments, QVariantList{QStringLiteral("TAVRIN:toggle")});
}

TEST(TavrinctlCommandLine, HelpAndVersionGoToStdoutAndWrongUsageIsStatusTwoWithoutAsking) {
    for (const char* help : {"--help", "-h"}) {
        const Result r = run({"arm", help});
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("Usage: tavrinctl"), std::string::npos);
        for (const Command& command : commands()) {
            EXPECT_NE(r.out.find(std::string("  ") + command.name), std::string::npos) << command.name;
        }
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(gRequests.empty());
    }
    const Result version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("tavrinctl ", 0), 0u);

    const std::vector<std::vector<std::string>> wrong = {
        {},
        {"explode"},
        {"--frobnicate", "arm"},
        {"arm", "now"},
        {"open"},
        {"open", "a", "b"},
        {"open", "https://example.com/arm"},
        {"open", "xdg-open"},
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
