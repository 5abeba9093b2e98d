/*
 * Runs real system tools through QProcessToolRunner and checks what comes back. The fixture owns a
 * QCoreApplication because exits from start() arrive through the event loop, so a test has to pump
 * events before it can see one. run() is the blocking way in and returns its result directly. The
 * tests rely on a Unix system with /bin/sh, /bin/sleep and /bin/echo.
 */
#include "platform/qt/QProcessToolRunner.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <thread>

namespace tavrin {
namespace {

class QProcessToolRunnerTest : public ::testing::Test {
protected:
    // QCoreApplication keeps references to argc and argv, so these members are declared before app
    // and therefore outlive it.
    int argc = 1;
    char name[8] = "test";
    char* argv[1] = {name};
    QCoreApplication app{argc, argv};

    // Runs the event loop until the exit arrives or 10 s pass.
    std::optional<ToolExit> waitForExit(std::optional<ToolExit>& slot) {
        // The completion callback fills slot while events are processed. Each pass is limited to
        // 50 ms so that the loop gets back to its 10 s check; after a timeout slot is returned
        // empty and the caller has to test it.
        QElapsedTimer timer;
        timer.start();
        while (!slot && timer.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        return slot;
    }
};

TEST_F(QProcessToolRunnerTest, StartReportsExitStatusAndOutputOnALaterTurn) {
    QProcessToolRunner runner;
    struct Case {
        ToolCommand command;
        int status;
        bool signaled;
        std::string output;
    };
    // Standard output is kept only when the command's last member is true, and standard error is
    // not mixed in: "err" is missing from "out\n". For a tool killed by a signal, status holds the
    // signal number instead of an exit code.
    const Case cases[] = {
        {{"/bin/sh", {"-c", "exit 3"}, false}, 3, false, ""},
        {{"/bin/sh", {"-c", "echo out; echo err >&2"}, true}, 0, false, "out\n"},
        {{"/bin/sh", {"-c", "echo hidden"}, false}, 0, false, ""},
        {{"/bin/sh", {"-c", "kill -9 $$"}, false}, SIGKILL, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command.arguments.back());
        std::optional<ToolExit> exit;
        const ToolLaunch launch = runner.start(c.command, [&](const ToolExit& e) { exit = e; });
        ASSERT_TRUE(launch.launched()) << launch.error;
        // The callback must not run inside start(), or a caller would get the exit before it knows
        // the pid.
        EXPECT_FALSE(exit.has_value());
        ASSERT_TRUE(waitForExit(exit).has_value());
        EXPECT_EQ(exit->pid, launch.pid);
        EXPECT_EQ(exit->status, c.status);
        EXPECT_EQ(exit->signaled, c.signaled);
        EXPECT_EQ(exit->standardOutput, c.output);
    }
}

TEST_F(QProcessToolRunnerTest, LaunchFailureCarriesTheErrorText) {
    QProcessToolRunner runner;
    bool completed = false;
    const ToolLaunch launch =
        runner.start({"/nonexistent/pmset", {"displaysleepnow"}, false}, [&](const ToolExit&) { completed = true; });
    EXPECT_FALSE(launch.launched());
    EXPECT_FALSE(launch.error.empty());
    // Gives a wrongly queued completion the chance to arrive before the check.
    QCoreApplication::processEvents();
    EXPECT_FALSE(completed);

    const ToolResult result = runner.run({"/nonexistent/launchctl", {}, true});
    EXPECT_FALSE(result.launched());
    EXPECT_FALSE(result.launchError->empty());
}

TEST_F(QProcessToolRunnerTest, HangingToolDoesNotBlockAndIsKilledWithTheRunner) {
    auto runner = std::make_unique<QProcessToolRunner>();
    bool completed = false;
    QElapsedTimer timer;
    timer.start();
    const ToolLaunch launch = runner->start({"/bin/sleep", {"30"}, false}, [&](const ToolExit&) { completed = true; });
    ASSERT_TRUE(launch.launched());
    // The tool sleeps for 30 s, so returning within 5 s shows that start() did not wait for it.
    EXPECT_LT(timer.elapsed(), 5000);
    QCoreApplication::processEvents();
    runner.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(completed);
    // Signal 0 delivers nothing and only asks whether the pid exists. A killed child that nobody
    // waited for would still be found.
    EXPECT_NE(::kill(launch.pid, 0), 0); // gone and reaped
}

TEST_F(QProcessToolRunnerTest, RunBlocksABackgroundThreadAndPassesArgumentsWithoutAShell) {
    QProcessToolRunner runner;
    ToolResult result;
    // The main thread sits in join() and processes no events, so run() has to finish without its
    // event loop. A shell would expand the backquotes and $(...); echo gets the text as one
    // argument and prints it unchanged.
    std::thread worker([&] { result = runner.run({"/bin/echo", {"print; $(touch x) `id`"}, true}); });
    worker.join();
    ASSERT_TRUE(result.launched());
    EXPECT_TRUE(result.succeeded());
    EXPECT_GT(result.exit.pid, 0);
    EXPECT_EQ(result.exit.standardOutput, "print; $(touch x) `id`\n");
}

} // namespace
} // namespace tavrin
