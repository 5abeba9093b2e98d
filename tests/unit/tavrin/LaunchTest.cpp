/*
 * Takes the application controller through launch and termination on a fake platform and virtual
 * time, and checks what it leaves in the pid file, the fake root domain's override flag and the
 * log. Launching has two stages: applicationDidFinishLaunching installs the inbox handlers, and
 * the work that reaches the root domain runs only when the timeline is drained. Tests that look
 * between the stages call them separately, the others use launch(). Faults and leftovers must be
 * set up before the step that is to meet them. Some cases fork real child processes, because the
 * pid check looks at processes of the running system.
 */
#include "core/PidFile.h"
#include "platform/macshaped/RootDomainLidSleepOverride.h"
#include "unit/tavrin/AppFixture.h"

#include <csignal>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavrin {
namespace {

using testing::AppFixture;

using LaunchTest = AppFixture;

// Creates the directory first, because an ofstream does not make missing directories and would
// fail without a word. Binary mode keeps the bytes as given, and the temporary stream is closed at
// the end of its statement, so the text is on disk when the function returns.
void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A pid that no process has: a child that has exited and been reaped.
int deadPid() {
    const pid_t child = ::fork();
    // The child leaves through _exit so that it runs none of the exit handlers and flushes none of
    // the buffers it inherited from the test process.
    if (child == 0) {
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
    // The number is usable only after the waitpid: an exited child that has not been reaped still
    // occupies its pid.
    return child;
}

TEST_F(LaunchTest, CleanLaunchStartsDisarmedWritesThePidFileAndRegistersDefaultsInMemory) {
    fake.root->overrideSet = true; // left by some earlier instance
    launch();
    EXPECT_FALSE(fake.root->overrideSet);
    EXPECT_TRUE(logged("launch"));
    EXPECT_FALSE(logged("disarmed")); // it was never armed
    const auto record = PidFile::readAt(pidFile());
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->pid, ::getpid());
    EXPECT_EQ(record->executablePath, "/Applications/Tavrin.app/Contents/MacOS/Tavrin");
    EXPECT_TRUE(fake.preferences->boolValue("armWithRightClick"));
    EXPECT_FALSE(fake.preferences->boolValue("armWithShortcut"));
    EXPECT_TRUE(fake.preferences->boolValue("gestureEnabled"));
    EXPECT_TRUE(fake.preferences->boolValue("playCloseAnimation"));
    EXPECT_TRUE(fake.preferences->boolValue("thermalDisarm"));
    // The defaults answer reads without being stored, so a value found in the store is one that
    // was set on purpose.
    EXPECT_EQ(fake.preferences->stored.count("armWithRightClick"), 0u);
    EXPECT_EQ(storedBool("tavrinEnabled"), false);
    EXPECT_EQ(terminateRequests, 0);
}

TEST_F(LaunchTest, PidFileCases) {
    // Each case runs the recovery check alone (the full launch overwrites the file).
    const int dead = deadPid();
    // The pid file holds the pid on its first line and the executable's path on the second.
    const std::string deadText = std::to_string(dead) + "\n/Applications/Tavrin.app/Contents/MacOS/Tavrin";
    const std::string recovering =
        "launch: recovering from unclean exit of pid " + std::to_string(dead) + "; clearing tavrin kernel flag";
    struct Row {
        const char* name;
        // With nullopt no file is written at all, which is a different case from a file whose
        // content cannot be parsed.
        std::optional<std::string> text;
        bool failClear;
        LaunchRecoveryResult result;
        std::vector<std::string> lines;
        // The file stays only when the clear failed, because it is the marker that lets a later
        // launch try the recovery again. Unparsable files are removed as well, although they count
        // as a clean start.
        bool fileRemains;
    };
    const Row rows[] = {
        {"no pid file", std::nullopt, false, LaunchRecoveryResult::clean, {}, false},
        {"unparsable", std::string("not a pid\n"), false, LaunchRecoveryResult::clean, {}, false},
        {"not UTF-8", std::string("\xff\xfe\n/x"), false, LaunchRecoveryResult::clean, {}, false},
        {"dead instance", deadText, false, LaunchRecoveryResult::uncleanExit, {recovering}, false},
        {"dead instance, clear fails",
         deadText,
         true,
         LaunchRecoveryResult::uncleanExit,
         {recovering, "launch recovery: one-shot kernel flag clear FAILED"},
         true},
        // Our own pid in the file is an earlier instance whose pid came round again, not a second instance.
        {"own pid",
         std::to_string(::getpid()) + "\n/proc/self/exe-not-this",
         false,
         LaunchRecoveryResult::uncleanExit,
         {"launch: recovering from unclean exit of pid " + std::to_string(::getpid()) +
          "; clearing tavrin kernel flag"},
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The row with the failing clear leaves its file behind, and a row without text placed
        // after it would otherwise read that file.
        std::filesystem::remove(pidFile());
        if (row.text) {
            writeFile(pidFile(), *row.text);
        }
        // A root domain of its own for each row keeps the call counts below from adding up over
        // the table.
        testing::FakeRootDomain root;
        root.overrideSet = true;
        // With -1 the clears go on failing, with 0 they succeed.
        root.failClears = row.failClear ? -1 : 0;
        RootDomainLidSleepOverride lidOverride(root);
        std::vector<std::string> got;
        const auto result =
            LaunchRecovery::recoverFromUncleanExit(lidOverride, [&](std::string_view l) { got.emplace_back(l); });
        EXPECT_EQ(result, row.result);
        // Comparing the whole list fixes the order of the lines and also fails on an extra one.
        EXPECT_EQ(got, row.lines);
        EXPECT_EQ(std::filesystem::exists(pidFile()), row.fileRemains);
        if (row.result == LaunchRecoveryResult::uncleanExit) {
            // The recovery sends exactly one clear and must close the connection it opened for it,
            // whether or not the clear worked.
            EXPECT_EQ(root.clearCalls(), 1);
            EXPECT_TRUE(root.openConnections.empty());
        } else {
            // The flag was set in these rows too, yet without a usable pid the recovery check does
            // not contact the root domain.
            EXPECT_TRUE(root.calls.empty());
        }
    }
}

// Opening a FIFO for reading normally blocks until a writer appears, so a plain read of the pid
// file would hang the launch here.
TEST_F(LaunchTest, SomethingOtherThanAFileInPlaceOfThePidFileDoesNotStallTheLaunch) {
    std::filesystem::create_directories(pidFile().parent_path());
    ASSERT_EQ(::mkfifo(pidFile().c_str(), 0600), 0);
    launch();
    EXPECT_TRUE(logged("launch"));
    // A record can be read back only because the launch put a real file in the FIFO's place; the
    // FIFO itself keeps no content once nobody has it open.
    const auto record = PidFile::readAt(pidFile());
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->pid, ::getpid());
}

// Uses a real process as the other instance: a child that runs sleep, recorded in the pid file
// with the path of its own executable.
TEST_F(LaunchTest, LiveInstanceQuitsWithoutTouchingSharedState) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The child must have exec'd before the check looks at its executable.
    for (int i = 0; i < 200; ++i) {
        // Until the exec, the link still names the test's own binary. The error_code overload
        // gives an empty path on failure, which just means another round; 200 rounds of 10 ms wait
        // about 2 s at most.
        std::error_code ec;
        if (std::filesystem::read_symlink("/proc/" + std::to_string(child) + "/exe", ec).filename() == "sleep") {
            break;
        }
        ::usleep(10'000);
    }
    // The path is taken from the system and not written as "/bin/sleep", because that may be a
    // link to a file elsewhere and the record has to match what the check sees.
    const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(child) + "/exe").string();
    const std::string text = std::to_string(child) + "\n" + exe;
    writeFile(pidFile(), text);
    fake.root->overrideSet = true;

    launch();
    // Termination runs while the child is still alive, since the exit of a duplicate has to leave
    // the shared state alone as well. The child is then killed and reaped before the first check,
    // so a failed check leaves no process behind.
    app->applicationWillTerminate();
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    EXPECT_TRUE(logged("launch: pid file present, pid " + std::to_string(child) + " is a live Tavrin instance"));
    EXPECT_TRUE(
        logged("launch ABORTED: another live Tavrin instance is running; exiting without touching shared state"));
    EXPECT_TRUE(logged("duplicate-instance exit (shared state untouched)"));
    EXPECT_TRUE(app->isDuplicateInstance());
    EXPECT_EQ(terminateRequests, 1);
    EXPECT_TRUE(fake.root->calls.empty());
    EXPECT_TRUE(fake.root->overrideSet);
    std::ifstream in(pidFile());
    const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A normal termination removes this file; here it must survive both the launch and the exit
    // byte for byte.
    EXPECT_EQ(kept, text);
}

// The loser of the single-instance lock leaves everything to the holder, which may not have written its pid file
// yet: a dead instance's file stays for the holder to recover, and nothing is written, cleared or removed.
TEST_F(LaunchTest, WithoutTheInstanceLockTheLaunchQuitsAndTouchesNothing) {
    const std::string deadText = std::to_string(deadPid()) + "\n/Applications/Tavrin.app/Contents/MacOS/Tavrin";
    writeFile(pidFile(), deadText);
    fake.root->overrideSet = true;
    // The fixture's controller goes first. Assigning alone would build the new one while the old
    // one still exists, with both on the same fake platform.
    app.reset();
    app = std::make_unique<AppDelegate>(fake.platform,
                                        AppDelegate::Environment{
                                            .clock = time,
                                            .scheduler = time,
                                            .terminate = [this] { ++terminateRequests; },
                                            .log = [this](std::string_view l) { lines.emplace_back(l); },
                                            .executablePath = "/Applications/Tavrin.app/Contents/MacOS/Tavrin",
                                            .installSignalHandlers = false,
                                            .instanceLock = InstanceLock::State::heldElsewhere,
                                        });
    launch();
    app->applicationWillTerminate();
    // The full list shows what did not happen: there is no "launch" line and no recovery line,
    // although the pid file names a dead process that would otherwise be recovered from.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "launch ABORTED: another live Tavrin instance is running; exiting without touching shared "
                         "state",
                         "duplicate-instance exit (shared state untouched)"}));
    EXPECT_TRUE(app->isDuplicateInstance());
    EXPECT_EQ(terminateRequests, 1);
    EXPECT_TRUE(fake.root->calls.empty());
    EXPECT_TRUE(fake.root->overrideSet);
    std::ifstream in(pidFile());
    // The text still names the dead pid, so the lock's holder can find it and recover.
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), deadText);
}

// A lock that cannot be taken at all is reported, and the pid file alone decides, as before the lock existed.
TEST_F(LaunchTest, AnUnavailableInstanceLockIsLoggedAndTheLaunchGoesOn) {
    app.reset();
    // Same environment as the fixture needs elsewhere, but with the lock reported as unavailable
    // and an error text, which has to turn up in the log line below.
    app = std::make_unique<AppDelegate>(fake.platform,
                                        AppDelegate::Environment{
                                            .clock = time,
                                            .scheduler = time,
                                            .terminate = [this] { ++terminateRequests; },
                                            .log = [this](std::string_view l) { lines.emplace_back(l); },
                                            .executablePath = "/Applications/Tavrin.app/Contents/MacOS/Tavrin",
                                            .installSignalHandlers = false,
                                            .instanceLock = InstanceLock::State::unavailable,
                                            .instanceLockError = "/x/tavrin.lock: Read-only file system",
                                        });
    launch();
    EXPECT_TRUE(logged("launch: single-instance lock FAILED (/x/tavrin.lock: Read-only file system); relying on the "
                       "pid file alone"));
    EXPECT_TRUE(logged("launch"));
    // Only a lock held elsewhere makes this a duplicate; a lock that could not be taken leaves
    // that question to the pid file, and there is none here.
    EXPECT_FALSE(app->isDuplicateInstance());
    EXPECT_EQ(terminateRequests, 0);
}

TEST_F(LaunchTest, RootDomainNotOpenableAbortsAndTerminationTriesAFreshClear) {
    fake.root->openFails = true;
    launch();
    EXPECT_TRUE(logged("launch ABORTED: could not open IOPMrootDomain connection"));
    EXPECT_EQ(terminateRequests, 1);
    // The launch gives up before it writes its pid file, so the abort leaves no record of this
    // process.
    EXPECT_FALSE(std::filesystem::exists(pidFile()));
    // Opening still fails at this point, so the clear tried at exit fails too and is reported in
    // the log and by one notification.
    app->applicationWillTerminate();
    EXPECT_TRUE(logged("exit with kernel flag clear FAILED; pid recovery marker intentionally preserved"));
    EXPECT_EQ(fake.notifications->addedWith("com.velmar.tavrin.kernelRestoreFailed"), 1);
}

// The order matters: were the file removed before the clear had succeeded, a failure in between
// would leave the flag set with no marker for the next launch.
TEST_F(LaunchTest, TerminationRemovesThePidFileOnlyAfterAConfirmedClear) {
    launch();
    ASSERT_TRUE(app->setArmed(true));
    app->applicationWillTerminate();
    EXPECT_TRUE(logged("clean exit"));
    EXPECT_FALSE(std::filesystem::exists(pidFile()));
    EXPECT_FALSE(fake.root->overrideSet);
    EXPECT_EQ(storedBool("tavrinEnabled"), true); // termination leaves the last arm state as it was
}

TEST_F(LaunchTest, TerminationWithFailingClearKeepsThePidFileAndStopsRetries) {
    launch();
    ASSERT_TRUE(app->setArmed(true));
    fake.root->failClears = -1;
    ASSERT_FALSE(app->setArmed(false));
    // The failed disarm has scheduled a retry. Termination must cancel it, or the timer would fire
    // into a controller that has already shut down.
    ASSERT_EQ(time.pendingTimers(), 1u);
    app->applicationWillTerminate();
    EXPECT_EQ(time.pendingTimers(), 0u);
    EXPECT_TRUE(logged("exit with kernel flag clear FAILED; pid recovery marker intentionally preserved"));
    EXPECT_FALSE(logged("clean exit"));
    EXPECT_TRUE(std::filesystem::exists(pidFile()));
    // The failed disarm and the failed clear at exit together account for the two notifications.
    EXPECT_EQ(fake.notifications->addedWith("com.velmar.tavrin.kernelRestoreFailed"), 2);
}

// URLs may arrive before the launch has finished. They are parsed on arrival, but their verbs wait
// for the rest of the launch.
TEST_F(LaunchTest, UrlsBeforeLaunchAreQueuedAndRunInOrder) {
    app->applicationDidFinishLaunching();
    ASSERT_TRUE(fake.inbox->urlHandler);
    fake.inbox->urlHandler({"tavrin://arm", "https://arm", "tavrin://status", "tavrin://toggle", "tavrin:toggle"});
    ASSERT_EQ(app->pendingAutomationVerbs().size(), 3u);
    EXPECT_TRUE(fake.root->calls.empty());
    time.drain();
    EXPECT_TRUE(app->pendingAutomationVerbs().empty());
    EXPECT_TRUE(app->isEnabled());
    EXPECT_TRUE(fake.root->overrideSet);
    // Armed, disarmed, armed again: each change logged once, and nothing for the foreign URLs.
    EXPECT_EQ(count("armed"), 2);
    EXPECT_EQ(count("disarmed"), 1);
    EXPECT_EQ(lines.size(), 5u); // "launch", the missing lid-angle sensor and the three changes
}

TEST_F(LaunchTest, UrlVerbsOnceRunning) {
    launch();
    fake.inbox->urlHandler({"tavrin://arm"});
    ASSERT_TRUE(app->isEnabled());
    // Counting all calls, not only the sets, shows that the second arm does not reach the root
    // domain at all.
    const auto armedCalls = fake.root->calls.size();
    fake.inbox->urlHandler({"tavrin://arm"}); // already armed: nothing sent
    EXPECT_EQ(fake.root->calls.size(), armedCalls);
    fake.inbox->urlHandler({"tavrin://disarm"});
    EXPECT_FALSE(app->isEnabled());
    // Disarm is not symmetrical to arm: it sends a clear even when already disarmed, so it also
    // removes a flag that the controller does not know about.
    const int clears = fake.root->clearCalls();
    fake.inbox->urlHandler({"tavrin://disarm"}); // disarmed: cleared again
    EXPECT_EQ(fake.root->clearCalls(), clears + 1);

    // A disarm whose clear fails leaves a restore pending although nothing is armed. A toggle in
    // that state must finish the clear; arming would build on a flag that was meant to be gone.
    fake.root->failClears = -1;
    fake.inbox->urlHandler({"tavrin://disarm"});
    ASSERT_TRUE(app->kernelRestorePending());
    fake.root->failClears = 0;
    fake.inbox->urlHandler({"tavrin://toggle"}); // pending: toggle clears instead of arming
    EXPECT_FALSE(app->isEnabled());
    EXPECT_FALSE(app->kernelRestorePending());
}

TEST_F(LaunchTest, ActionsAnswerThroughTheInbox) {
    app->applicationDidFinishLaunching();
    std::vector<AutomationAnswer> answers;
    // Relies on the handler answering before it returns. With a later answer, back() would give
    // the previous one, or have no element to return on the first call.
    auto ask = [&](AutomationAction a) {
        fake.inbox->actionHandler(a, [&](const AutomationAnswer& answer) { answers.push_back(answer); });
        return answers.back();
    };
    // Unlike a URL, an action that comes too early is refused and not queued: after the drain the
    // status is still disarmed.
    EXPECT_EQ(ask(AutomationAction::arm).text, "Tavrin is not ready yet. Try again in a moment.");
    time.drain();
    EXPECT_EQ(ask(AutomationAction::status).text, "Tavrin is disarmed.");
    EXPECT_EQ(ask(AutomationAction::disarm).text, "Tavrin is not armed.");
    EXPECT_EQ(ask(AutomationAction::arm).text, "Tavrin armed.");
    EXPECT_EQ(ask(AutomationAction::arm).text, "Tavrin is already in that state.");
    EXPECT_EQ(ask(AutomationAction::status).value, "armed");
    fake.root->failClears = -1;
    // The toggle of an armed state is a disarm, so it is the clear that fails here.
    const AutomationAnswer failed = ask(AutomationAction::toggle);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.text, "Tavrin could not change the Mac's sleep setting. Try again.");
    EXPECT_EQ(ask(AutomationAction::status).text, "Tavrin is restore pending.");
    fake.root->failClears = 0;
    // This toggle does send the outstanding clear, as the next status shows. The answer speaks of
    // no change because the arm itself had already ended with the failed attempt.
    EXPECT_EQ(ask(AutomationAction::toggle).text, "Tavrin is already in that state.");
    EXPECT_EQ(ask(AutomationAction::status).text, "Tavrin is disarmed.");
}

// Clients that watch the state (the session bus's properties) see it once the launch is done, then every change
// whatever caused it.
TEST_F(LaunchTest, TheInboxIsToldTheStateFromTheEndOfTheLaunchOn) {
    app->applicationDidFinishLaunching();
    EXPECT_TRUE(fake.inbox->published.empty());
    time.drain();
    ASSERT_FALSE(fake.inbox->published.empty());
    EXPECT_EQ(fake.inbox->published.back(), (AutomationState{true, false, "disarmed"}));
    fake.inbox->urlHandler({"tavrin://arm"});
    EXPECT_EQ(fake.inbox->published.back(), (AutomationState{true, true, "armed"}));
    // This change does not come through the inbox, yet the inbox is told of it.
    app->setArmed(false);
    EXPECT_EQ(fake.inbox->published.back(), (AutomationState{true, false, "disarmed"}));
    fake.root->failClears = -1;
    fake.inbox->urlHandler({"tavrin://arm", "tavrin://disarm"});
    // The second field is false here as it is after a plain disarm; only the text tells a client
    // that the flag has not been cleared yet. The check looks at the last state published, so the
    // arm earlier in the same batch is not examined.
    EXPECT_EQ(fake.inbox->published.back(), (AutomationState{true, false, "restore pending"}));
}

} // namespace
} // namespace tavrin
