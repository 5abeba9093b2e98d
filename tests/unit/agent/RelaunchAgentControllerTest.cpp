/*
 * Drives the relaunch agent controller through its decisions and checks its log lines, reports and
 * timing. In the Harness tests the fakes share one World, which holds the scripted answers, the
 * virtual clock and the recorded events, and an inline worker runs the whole check inside start().
 * Pauses advance virtual time, so a twelve-second repair takes no real waiting. Reports are posted
 * and arrive when the queue is drained. The last two tests use real threads and a real clock to
 * check that destroying the controller ends or abandons a check in progress.
 */
#include "Tavrin/agent/RelaunchAgentController.h"
#include "fakes/VirtualTime.h"
#include "platform/macshaped/LaunchdAgentService.h"
#include "platform/macshaped/LaunchdAgentServices.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <deque>
#include <future>
#include <thread>

using namespace std::chrono_literals;
using tavrin::AgentServiceResult;
using tavrin::LaunchdAgentService;
using tavrin::RelaunchAgentController;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

const std::string kLabel = "com.velmar.tavrin.agent";

// Polls for something another thread does: up to 500 checks 10 ms apart, about five seconds, and a
// last check after the final sleep. Returns the outcome instead of failing, so the caller has to
// assert it.
bool waitFor(const std::function<bool()>& pred) {
    for (int i = 0; i < 500; ++i) {
        if (pred()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pred();
}
// Built from the real user id, since the code under test addresses the agent in the current user's
// domain. It reads kLabel during static initialization and so has to stay below it.
const std::string kTarget = "gui/" + std::to_string(::getuid()) + "/" + kLabel;

// A test's own object handed to the Mac-shaped agent services, which share what they are given.
template <typename T> std::shared_ptr<T> borrowed(T& object) {
    // The aliasing constructor with an empty owner gives a pointer that counts no references and
    // deletes nothing. The object therefore has to outlive every copy, which is why the tests
    // declare the fakes before the services and the controller.
    return std::shared_ptr<T>(std::shared_ptr<void>(), &object);
}

// One simulated machine for the controller on the Mac's agent mechanisms: the service manager, the signature,
// launchctl, and a watchdog that appears some time after a registration or a kickstart. Every call is recorded with
// its virtual time in seconds.
struct World {
    tavrin::testing::VirtualTime time;
    std::vector<std::string> events;
    std::vector<std::string> log;
    std::vector<std::string> reports;

    int status = tavrin::AgentServiceStatus::notRegistered;
    std::optional<std::uint32_t> flags = 0;
    // Results of successive register calls; success once exhausted.
    std::deque<AgentServiceResult> registerResults;
    // Per successful registration: whether it spawns a watchdog, and how long after the call it shows.
    std::deque<bool> registrationSpawns;
    bool kickstartSpawns = false;
    std::chrono::microseconds spawnDelay = 0us;
    bool launchctlMissing = false;
    int kickstartStatus = 0;
    std::string printOutputWhenRunning;
    // Empty while no watchdog is due. It may lie in the future: a spawn at 4.0 s with a delay of
    // 0.5 s is stored as 4.5 s, and running() turns true from then on.
    std::optional<std::chrono::microseconds> watchdogSince;

    std::string at() const {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.1f ", std::chrono::duration<double>(time.uptime()).count());
        return buf;
    }
    void spawnLater() {
        // A watchdog already running or due keeps its time, so a kickstart neither restarts nor
        // delays it.
        if (!watchdogSince) {
            watchdogSince = time.uptime() + spawnDelay;
        }
    }
    bool running() const { return watchdogSince && time.uptime() >= *watchdogSince; }
};

// Scripted service that keeps no state of its own; answers and effects live in World. Registering
// and unregistering do not change what status() returns, which stays as the test set it.
class FakeService final : public tavrin::ManagedAgent {
public:
    explicit FakeService(World& w) : w_(w) {}
    int status() override {
        w_.events.push_back(w_.at() + "status");
        return w_.status;
    }
    AgentServiceResult registerService() override {
        w_.events.push_back(w_.at() + "register");
        AgentServiceResult r{true, {}};
        if (!w_.registerResults.empty()) {
            r = w_.registerResults.front();
            w_.registerResults.pop_front();
        }
        // A failed registration leaves registrationSpawns untouched. With both queues empty a
        // registration succeeds and its watchdog shows after spawnDelay.
        if (r.ok) {
            bool spawns = true;
            if (!w_.registrationSpawns.empty()) {
                spawns = w_.registrationSpawns.front();
                w_.registrationSpawns.pop_front();
            }
            if (spawns) {
                w_.spawnLater();
            }
        }
        return r;
    }
    AgentServiceResult unregisterService() override {
        w_.events.push_back(w_.at() + "unregister");
        // Forgetting the old watchdog lets the next registration set a fresh start time. The
        // failure returned below is deliberate: the re-registration tests expect the controller to
        // go on to register all the same.
        w_.watchdogSince.reset();
        return {false, "ignored error"};
    }

private:
    World& w_;
};

class FakeServiceManager final : public tavrin::ServiceManager {
public:
    explicit FakeServiceManager(World& w) : w_(w) {}
    std::unique_ptr<tavrin::ManagedAgent> agentService(const std::string& plistName) override {
        w_.events.push_back(w_.at() + "service " + plistName);
        return std::make_unique<FakeService>(w_);
    }

private:
    World& w_;
};

class FakeSignature final : public tavrin::CodeSignature {
public:
    explicit FakeSignature(World& w) : w_(w) {}
    std::optional<std::uint32_t> signingFlags() override { return w_.flags; }

private:
    World& w_;
};

class FakeLaunchctl final : public tavrin::ToolRunner {
public:
    explicit FakeLaunchctl(World& w) : w_(w) {}
    tavrin::ToolLaunch start(const tavrin::ToolCommand&, Completion) override { return {0, "unused"}; }
    tavrin::ToolResult run(const tavrin::ToolCommand& c) override {
        EXPECT_EQ(c.path, "/bin/launchctl");
        EXPECT_TRUE(c.captureOutput);
        EXPECT_EQ(c.arguments.size(), 2u);
        const std::string verb = c.arguments.at(0);
        EXPECT_EQ(c.arguments.at(1), kTarget);
        // Prints are polls that would swamp the event list, so they are counted in prints instead.
        // The count is taken after the launchctlMissing return, so it stays at zero when the tool
        // cannot be started.
        if (verb != "print") {
            w_.events.push_back(w_.at() + verb);
        }
        tavrin::ToolResult r;
        if (w_.launchctlMissing) {
            r.launchError = "No such file or directory";
            return r;
        }
        if (verb == "kickstart") {
            r.exit.status = w_.kickstartStatus;
            if (w_.kickstartSpawns) {
                w_.spawnLater();
            }
        } else if (verb == "print") {
            ++prints;
            r.exit.standardOutput = "gui/501/" + kLabel + " = {\n\tstate = waiting\n}\n";
            if (w_.running()) {
                r.exit.standardOutput = w_.printOutputWhenRunning.empty()
                                            ? "gui/501/" + kLabel + " = {\n\tstate = running\n\tpid = 4242\n}\n"
                                            : w_.printOutputWhenRunning;
            }
        }
        return r;
    }
    int prints = 0;

private:
    World& w_;
};

// Runs the check inline on the test thread; pauses move virtual time.
class InlineWorker final : public tavrin::BackgroundWorker, public tavrin::WorkerContext {
public:
    explicit InlineWorker(World& w) : w_(w) {}
    // The task has finished by the time start() returns, which fixes the order of events and needs
    // no locking.
    void start(std::function<void(tavrin::WorkerContext&)> task) override { task(*this); }
    bool pause(std::chrono::microseconds d) override {
        w_.time.advance(d);
        return true;
    }
    bool stopping() const override { return false; }

private:
    World& w_;
};

// Member order matters: the fakes hold a reference to w, and agents holds unowned pointers to two
// of the fakes, so each has to be declared after what it uses. Tests change w or bundleIdentifier
// before calling launch(), because make() and the check read them then.
struct Harness {
    World w;
    FakeServiceManager services{w};
    FakeSignature signature{w};
    FakeLaunchctl launchctl{w};
    tavrin::LaunchdAgentServices agents{borrowed<tavrin::ServiceManager>(services),
                                        borrowed<tavrin::ToolRunner>(launchctl)};
    std::string bundleIdentifier = "com.velmar.tavrin";

    // Log lines go straight into w.log, whereas posted functions wait in the virtual queue until
    // drain(). That difference lets a test destroy the controller between the two.
    std::unique_ptr<RelaunchAgentController> make() {
        RelaunchAgentController::Dependencies deps{
            agents,
            signature,
            w.time,
            bundleIdentifier,
            [this](const std::string& line) { w.log.push_back(line); },
            [this](std::function<void()> fn) { w.time.post(std::move(fn)); },
            std::make_unique<InlineWorker>(w),
        };
        return std::make_unique<RelaunchAgentController>(
            std::move(deps), [this](const std::string& text) { w.reports.push_back(text); });
    }
    // One launch: start, then let the main queue deliver.
    void launch() {
        auto controller = make();
        controller->start();
        w.time.drain();
    }
};

const std::string kRunningWithout = "relaunch agent: running without relaunch protection";
const std::string kRegisteredRunning = "relaunch agent: registered, watchdog running (" + kLabel + ")";
const std::string kDidNotSpawn = "relaunch agent: registered (" + kLabel + ") but watchdog did not spawn";
const std::string kReRegistering =
    "relaunch agent: watchdog did not spawn after kickstart; re-registering against the current bundle";
const std::string kReRegistrationFailed =
    "relaunch agent: re-registration did not yield a running watchdog; running without relaunch protection";

TEST(RelaunchAgentController, NamesFollowTheBundleIdentifier) {
    EXPECT_EQ(RelaunchAgentController::agentLabel("com.velmar.tavrin"), kLabel);
    EXPECT_EQ(LaunchdAgentService::definitionFileName(kLabel), "com.velmar.tavrin.agent.plist");
    EXPECT_EQ(LaunchdAgentService::serviceTarget(kLabel), kTarget);
}

TEST(RelaunchAgentController, RecognisesAPidLineOnly) {
    // After leading blanks a line has to start with exactly "pid = " and a digit. Text after the
    // number is accepted, but "ppid", "parent pid", a missing space or a doubled one is not.
    const struct {
        std::string text;
        bool running;
    } cases[] = {
        {"gui/501/x = {\n\tstate = running\n\tpid = 4242\n}\n", true},
        {"pid = 1", true},
        {"  \t pid = 77 extra", true},
        {"header\n\n   \n   pid = 7", true},
        {"a\r\n\tpid = 9\r\n", true},
        {"", false},
        {"\tpid = \n", false},
        {"\tpid = x12\n", false},
        {"\tppid = 12\n", false},
        {"\tpid=12\n", false},
        {"\tpid  = 12\n", false},
        {"\tparent pid = 12\n", false},
        {"\tstate = waiting\n\tlast exit code = 0\n", false},
        {"pid = ", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LaunchdAgentService::showsRunningWatchdog(c.text), c.running) << c.text;
    }
}

TEST(RelaunchAgentController, WatchdogPidIsReadFromTheFirstPidLine) {
    // The value has to be positive and fit an int: 2147483647 is read, one more gives nothing, and
    // so does 0. With several pid lines the first one wins, so 7 is returned and not 8.
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"gui/501/x = {\n\tstate = running\n\tpid = 4242\n}\n", 4242},
        {"pid = 7\npid = 8", 7},
        {"\tpid = 2147483647\n", 2147483647},
        {"\tpid = 2147483648\n", std::nullopt},
        {"\tpid = 0\n", std::nullopt},
        {"\tlast pid = 12\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, pid] : cases) {
        EXPECT_EQ(LaunchdAgentService::watchdogPid(text), pid) << text;
    }
}

TEST(RelaunchAgentController, UnbundledRunSkipsEverything) {
    Harness h;
    h.bundleIdentifier.clear();
    h.launch();
    EXPECT_THAT(h.w.log, ElementsAre("relaunch agent: no bundle identifier (unbundled run); skipping"));
    EXPECT_THAT(h.w.events, IsEmpty());
    EXPECT_THAT(h.w.reports, IsEmpty());
}

TEST(RelaunchAgentController, AdhocBuildRemovesAnEnabledRegistrationOnly) {
    const std::string adhocLine = "relaunch agent: ad-hoc signed build (BTM cannot validate the helper); running "
                                  "without relaunch protection";
    // Status 1 is the enabled one and the one that needs undoing; for the others the service is
    // queried and left alone. Each case gets a fresh Harness, since events and virtual time
    // accumulate.
    for (const int status : {1, 0, 2, 7}) {
        Harness h;
        h.w.flags = 0x10002;
        h.w.status = status;
        h.launch();
        std::vector<std::string> expected = {"0.0 service com.velmar.tavrin.agent.plist", "0.0 status"};
        if (status == 1) {
            expected.push_back("0.0 unregister");
        }
        EXPECT_EQ(h.w.events, expected) << status;
        EXPECT_THAT(h.w.log, ElementsAre(adhocLine));
        EXPECT_THAT(h.w.reports, IsEmpty());
    }
}

TEST(RelaunchAgentController, FlagsWithoutTheAdhocBitOrNoSignatureCountAsSigned) {
    // Both this 0x10001 and the 0x10002 of the ad-hoc test contain 0x10000, so the decision has to
    // rest on the low bits and not on the word being nonzero. An absent value takes the same path
    // as a signed build and registers.
    for (const std::optional<std::uint32_t> flags :
         {std::optional<std::uint32_t>{}, std::optional<std::uint32_t>{0x10001}}) {
        Harness h;
        h.w.flags = flags;
        h.launch();
        EXPECT_THAT(h.w.log, ElementsAre(kRegisteredRunning));
    }
}

TEST(RelaunchAgentController, RegistrationThatSpawnsWithinTheWait) {
    for (const int status : {0, 3}) {
        Harness h;
        h.w.status = status;
        h.w.spawnDelay = 1'200ms;
        h.launch();
        EXPECT_THAT(h.w.log, ElementsAre(kRegisteredRunning));
        EXPECT_THAT(h.w.reports, IsEmpty());
        // Polls at 0.0, 0.3, 0.6, 0.9 and 1.2 s; no kickstart for a fresh registration.
        EXPECT_EQ(h.launchctl.prints, 5);
        EXPECT_EQ(h.w.time.uptime(), 1'200ms);
        EXPECT_THAT(h.w.events, ElementsAre("0.0 service com.velmar.tavrin.agent.plist", "0.0 status", "0.0 register"));
    }
}

TEST(RelaunchAgentController, RegistrationThatNeverSpawnsReportsAfterThreeSeconds) {
    Harness h;
    // The wait polls every 0.3 s: at 0.0, 0.3 and so on up to 3.0, which makes 11 prints and 3 s
    // of virtual time. A first registration gets no second attempt, unlike a stale one.
    h.w.registrationSpawns = {false};
    h.launch();
    EXPECT_THAT(h.w.log, ElementsAre(kDidNotSpawn, kRunningWithout));
    EXPECT_THAT(h.w.reports, ElementsAre("The background relaunch agent could not be registered."));
    EXPECT_EQ(h.w.time.uptime(), 3s);
    EXPECT_EQ(h.launchctl.prints, 11);
}

TEST(RelaunchAgentController, RegistrationErrorIsLoggedWithThePlatformText) {
    Harness h;
    h.w.registerResults = {{false, "Operation not permitted"}};
    h.launch();
    EXPECT_THAT(h.w.log, ElementsAre("relaunch agent: registration failed: Operation not permitted", kRunningWithout));
    EXPECT_THAT(h.w.reports, ElementsAre("The background relaunch agent could not be registered."));
    EXPECT_EQ(h.launchctl.prints, 0);
}

TEST(RelaunchAgentController, EnabledWithARunningWatchdogSucceedsAtTheFirstPoll) {
    Harness h;
    h.w.status = 1;
    // Virtual time starts at zero, so a start time of 0us means the watchdog runs from the
    // beginning. The kickstart is sent all the same, and the first print already ends the wait.
    h.w.watchdogSince = 0us;
    h.launch();
    EXPECT_THAT(h.w.events, ElementsAre("0.0 service com.velmar.tavrin.agent.plist", "0.0 status", "0.0 kickstart"));
    EXPECT_EQ(h.launchctl.prints, 1);
    EXPECT_THAT(h.w.log, ElementsAre("relaunch agent: watchdog running"));
    EXPECT_THAT(h.w.reports, IsEmpty());
}

TEST(RelaunchAgentController, EnabledKickstartThatSpawns) {
    Harness h;
    h.w.status = 1;
    h.w.kickstartSpawns = true;
    // Ready at 0.5 s, but noticed by the poll at 0.6 s after misses at 0.0 and 0.3; the elapsed
    // time is therefore a multiple of the poll step.
    h.w.spawnDelay = 500ms;
    h.launch();
    EXPECT_THAT(h.w.log, ElementsAre("relaunch agent: watchdog running"));
    EXPECT_EQ(h.w.time.uptime(), 600ms);
}

TEST(RelaunchAgentController, EnabledButStaleRegistrationReRegistersTwiceWithPauses) {
    Harness h;
    h.w.status = 1;
    // The kickstart at 0.0 is waited on until 3.0. Then come unregister, a 1 s pause and register
    // at 4.0, waited on until 7.0; then unregister, a 2 s pause and register at 9.0, waited on
    // until 12.0. After the second failure the controller gives up with a single report.
    h.w.registrationSpawns = {false, false};
    h.launch();
    EXPECT_THAT(h.w.events, ElementsAre("0.0 service com.velmar.tavrin.agent.plist", "0.0 status", "0.0 kickstart",
                                        "3.0 unregister", "4.0 register", "7.0 unregister", "9.0 register"));
    EXPECT_THAT(h.w.log, ElementsAre(kReRegistering, kDidNotSpawn, kDidNotSpawn, kReRegistrationFailed));
    EXPECT_THAT(h.w.reports, ElementsAre("The background relaunch agent could not start."));
    EXPECT_EQ(h.w.time.uptime(), 12s);
}

TEST(RelaunchAgentController, EnabledStaleRegistrationRepairedByTheSecondReRegistration) {
    Harness h;
    h.w.status = 1;
    // One scripted failure, then the default success. The failed register at 4.0 skips the
    // three-second wait, so the next unregister is also at 4.0, and the 2 s pause puts the second
    // register at 6.0, where the watchdog shows at once.
    h.w.registerResults = {{false, "Service cannot be loaded"}};
    h.launch();
    EXPECT_THAT(h.w.events, ElementsAre("0.0 service com.velmar.tavrin.agent.plist", "0.0 status", "0.0 kickstart",
                                        "3.0 unregister", "4.0 register", "4.0 unregister", "6.0 register"));
    EXPECT_THAT(h.w.log, ElementsAre(kReRegistering, "relaunch agent: registration failed: Service cannot be loaded",
                                     kRegisteredRunning));
    EXPECT_THAT(h.w.reports, IsEmpty());
}

TEST(RelaunchAgentController, StatusesWithoutRegistrationAttempt) {
    const struct {
        int status;
        std::string line;
        std::string report;
    } cases[] = {
        {2, "relaunch agent: awaiting approval in System Settings > Login Items; running without relaunch protection",
         "Allow Tavrin in System Settings > General > Login Items to enable forced-crash recovery."},
        {7, "relaunch agent: unexpected status 7; running without relaunch protection",
         "macOS reported an unknown crash-recovery status."},
        {-1, "relaunch agent: unexpected status -1; running without relaunch protection",
         "macOS reported an unknown crash-recovery status."},
    };
    for (const auto& c : cases) {
        Harness h;
        h.w.status = c.status;
        h.launch();
        EXPECT_THAT(h.w.events, ElementsAre("0.0 service com.velmar.tavrin.agent.plist", "0.0 status"));
        EXPECT_THAT(h.w.log, ElementsAre(c.line));
        EXPECT_THAT(h.w.reports, ElementsAre(c.report));
        EXPECT_EQ(h.launchctl.prints, 0);
    }
}

TEST(RelaunchAgentController, MissingLaunchctlWaitsOutEveryDeadline) {
    Harness h;
    h.w.status = 1;
    // Both re-registrations do spawn a watchdog in World, but without launchctl nothing can
    // confirm it, so they count as failed. Three waits of 3 s and pauses of 1 s and 2 s add up to
    // 12 s.
    h.w.launchctlMissing = true;
    h.launch();
    EXPECT_THAT(h.w.log, ElementsAre("relaunch agent: kickstart exited -1", kReRegistering, kDidNotSpawn, kDidNotSpawn,
                                     kReRegistrationFailed));
    EXPECT_THAT(h.w.reports, ElementsAre("The background relaunch agent could not start."));
    EXPECT_EQ(h.w.time.uptime(), 12s);
}

TEST(RelaunchAgentController, FailedKickstartIsLoggedAndTheWaitDecides) {
    Harness h;
    h.w.status = 1;
    h.w.kickstartStatus = 113;
    h.w.watchdogSince = 0us;
    h.launch();
    EXPECT_THAT(h.w.log, ElementsAre("relaunch agent: kickstart exited 113", "relaunch agent: watchdog running"));
}

TEST(RelaunchAgentController, GarbledPrintOutputCountsAsNoWatchdog) {
    // Lengths are passed explicitly because the third text holds a NUL, at which a conversion from
    // a plain literal would stop. The first two contain a well-formed pid line, so they show that
    // a text with invalid UTF-8 is rejected as a whole instead of being searched line by line. The
    // last is one long line without a newline.
    const std::string garbled[] = {
        std::string("\tpid = 12\n\xff\xfe", 12),  // not UTF-8: the whole text is dropped
        std::string("\tpid = 12\xc0\xaf\n", 12),  // overlong encoding
        std::string("\tstate = \0running\n", 18), // binary noise without a pid line
        std::string(100000, 'p'),
    };
    for (const auto& text : garbled) {
        Harness h;
        h.w.printOutputWhenRunning = text;
        h.launch();
        EXPECT_THAT(h.w.log, ElementsAre(kDidNotSpawn, kRunningWithout));
        EXPECT_THAT(h.w.reports, ElementsAre("The background relaunch agent could not be registered."));
    }
}

TEST(RelaunchAgentController, ReportAfterDestructionIsDropped) {
    Harness h;
    h.w.status = 7;
    {
        // The check has already run and logged inside start(), and its report waits in the queue.
        // The controller is destroyed before drain(), so the queued function must not reach the
        // report callback any more.
        auto controller = h.make();
        controller->start();
    }
    h.w.time.drain();
    EXPECT_THAT(h.w.log, ElementsAre("relaunch agent: unexpected status 7; running without relaunch protection"));
    EXPECT_THAT(h.w.reports, IsEmpty());
}

// The production worker: start() returns while the platform is still answering, and destruction interrupts a wait.
class SteadyClock final : public tavrin::Clock {
public:
    std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
    std::chrono::microseconds uptime() const override {
        return std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    }
};

// status() holds the check until the test opens the gate. It then answers 0 and registering
// succeeds, which brings the check into its wait for a watchdog.
class BlockingService final : public tavrin::ManagedAgent {
public:
    explicit BlockingService(std::shared_future<void> gate) : gate_(std::move(gate)) {}
    int status() override {
        gate_.wait();
        return 0;
    }
    AgentServiceResult registerService() override { return {true, {}}; }
    AgentServiceResult unregisterService() override { return {true, {}}; }

private:
    std::shared_future<void> gate_;
};

class BlockingServiceManager final : public tavrin::ServiceManager {
public:
    explicit BlockingServiceManager(std::shared_future<void> gate) : gate_(std::move(gate)) {}
    std::unique_ptr<tavrin::ManagedAgent> agentService(const std::string&) override {
        return std::make_unique<BlockingService>(gate_);
    }

private:
    std::shared_future<void> gate_;
};

// Returns empty output, so no poll finds a watchdog and the check remains in its wait. The counter
// is atomic because the check's thread raises it while the test reads it.
class SilentLaunchctl final : public tavrin::ToolRunner {
public:
    tavrin::ToolLaunch start(const tavrin::ToolCommand&, Completion) override { return {0, "unused"}; }
    tavrin::ToolResult run(const tavrin::ToolCommand&) override {
        ++prints;
        return {};
    }
    std::atomic<int> prints = 0;
};

TEST(RelaunchAgentController, CheckRunsOffTheCallingThreadAndStopsOnDestruction) {
    std::promise<void> open;
    BlockingServiceManager services(open.get_future().share());
    World w;
    FakeSignature signature(w);
    SilentLaunchctl launchctl;
    tavrin::LaunchdAgentServices agents{borrowed<tavrin::ServiceManager>(services),
                                        borrowed<tavrin::ToolRunner>(launchctl)};
    SteadyClock clock;
    std::mutex mutex;
    std::vector<std::string> log;
    std::atomic<int> posted = 0;
    // A null worker selects the threaded one. The controller is created last, so the fakes, the
    // clock and the variables its callbacks use outlive it and its thread.
    auto controller = std::make_unique<RelaunchAgentController>(
        RelaunchAgentController::Dependencies{agents, signature, clock, "com.velmar.tavrin",
                                              [&](const std::string& line) {
                                                  std::lock_guard lock(mutex);
                                                  log.push_back(line);
                                              },
                                              [&](std::function<void()>) { ++posted; }, nullptr},
        [](const std::string&) {});
    // The service blocks until opened, so returning here proves start() only dispatched.
    controller->start();
    open.set_value();
    // Let the wait begin, then quit in the middle of it: the controller joins without waiting out 3 seconds.
    ASSERT_TRUE(waitFor([&] { return launchctl.prints > 0; }));
    // The bound of 2 s is below the 3 s wait, so it would be missed if the pause were waited out.
    // An interrupted check counts as neither success nor failure: nothing is logged or posted.
    const auto before = std::chrono::steady_clock::now();
    controller.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
    EXPECT_EQ(posted, 0);
    std::lock_guard lock(mutex);
    EXPECT_THAT(log, IsEmpty());
}

// A tool that never returns must not hold up quitting: the controller gives the check a short grace, then lets it
// finish on its own, and the check touches nothing once it comes back.
class HangingLaunchctl final : public tavrin::ToolRunner {
public:
    explicit HangingLaunchctl(std::shared_future<void> release) : release_(std::move(release)) {}
    tavrin::ToolLaunch start(const tavrin::ToolCommand&, Completion) override { return {0, "unused"}; }
    tavrin::ToolResult run(const tavrin::ToolCommand&) override {
        ++runs;
        release_.wait();
        return {};
    }
    std::atomic<int> runs = 0;

private:
    std::shared_future<void> release_;
};

TEST(RelaunchAgentController, HungToolDoesNotHoldUpDestruction) {
    World w;
    w.status = tavrin::AgentServiceStatus::enabled;
    FakeServiceManager services(w);
    FakeSignature signature(w);
    std::promise<void> release;
    HangingLaunchctl launchctl(release.get_future().share());
    tavrin::LaunchdAgentServices agents{borrowed<tavrin::ServiceManager>(services),
                                        borrowed<tavrin::ToolRunner>(launchctl)};
    SteadyClock clock;
    // A marker owned by the log callback. Once the test drops its own reference, coreAlive expires
    // when the last copy of the callback is destroyed, which makes the end of the abandoned check
    // visible from here.
    auto alive = std::make_shared<int>(0);
    std::weak_ptr<int> coreAlive = alive;
    std::atomic<int> lines = 0;
    std::atomic<int> posted = 0;
    auto controller = std::make_unique<RelaunchAgentController>(
        RelaunchAgentController::Dependencies{agents, signature, clock, "com.velmar.tavrin",
                                              [&lines, alive](const std::string&) { ++lines; },
                                              [&](std::function<void()>) { ++posted; }, nullptr},
        [](const std::string&) {});
    alive.reset();
    controller->start();
    ASSERT_TRUE(waitFor([&] { return launchctl.runs == 1; }));
    const auto before = std::chrono::steady_clock::now();
    controller.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, tavrin::ThreadWorker::joinGrace + 1s);
    // Released after the timing, so destruction cannot have been quick just because the tool
    // returned. The wait that follows also keeps the locals alive until the abandoned check has
    // let go of its callbacks.
    release.set_value();
    // The check returns without a log line or a report and lets go of what it held.
    ASSERT_TRUE(waitFor([&] { return coreAlive.expired(); }));
    EXPECT_EQ(lines, 0);
    EXPECT_EQ(posted, 0);
    EXPECT_EQ(launchctl.runs, 1);
}

} // namespace
