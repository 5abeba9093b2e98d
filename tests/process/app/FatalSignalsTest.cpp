/*
 * Launches the application in its own TestWorld, arms it when the parameter says so, sends it one
 * signal and checks how it ends. fatalSignals() pairs each signal with the ending expected of it,
 * and the instantiation crosses that list with armed and disarmed. The signal goes out after the
 * launch line is logged and, when armed, after the override reads 1. Whatever the ending, the
 * override must read 0 once the process is gone.
 */
#include "AppProcessHarness.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <sstream>
#include <thread>

namespace tavrin::testing {
namespace {

using namespace std::chrono_literals;

// Every signal whose default action ends the process, sent to an armed and to a disarmed application: none may leave
// the override set.
struct Fatal {
    int signo;
    // crash dies of the signal itself, quit exits with status 0, ignored runs on until a SIGTERM
    // ends it.
    enum Kind { crash, quit, ignored } kind;
};

std::string nameOf(int signo) {
#ifdef SIGRTMIN
    // Real-time signals are named by their offset: SIGRTMIN gives RT0, and SIGRTMAX gives RT30
    // where the range is 34 to 64.
    if (signo >= SIGRTMIN && signo <= SIGRTMAX) {
        return "RT" + std::to_string(signo - SIGRTMIN);
    }
#endif
    const char* abbrev = ::sigabbrev_np(signo);
    return abbrev != nullptr ? abbrev : std::to_string(signo);
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Fatal.
void PrintTo(const Fatal& fatal, std::ostream* os) {
    *os << nameOf(fatal.signo);
}

std::vector<Fatal> fatalSignals() {
    std::vector<Fatal> all = {
        {SIGQUIT, Fatal::crash}, {SIGILL, Fatal::crash},    {SIGTRAP, Fatal::crash}, {SIGFPE, Fatal::crash},
        {SIGSYS, Fatal::crash},  {SIGXCPU, Fatal::crash},   {SIGXFSZ, Fatal::crash}, {SIGHUP, Fatal::quit},
        {SIGUSR1, Fatal::quit},  {SIGUSR2, Fatal::quit},    {SIGALRM, Fatal::quit},  {SIGVTALRM, Fatal::quit},
        {SIGPROF, Fatal::quit},  {SIGPIPE, Fatal::ignored},
    };
#ifdef SIGPWR
    all.push_back({SIGPWR, Fatal::quit});
#endif
#ifdef SIGPOLL
    all.push_back({SIGPOLL, Fatal::quit});
#endif
#ifdef SIGRTMIN
    all.push_back({SIGRTMIN, Fatal::quit});
    all.push_back({SIGRTMAX, Fatal::quit});
#endif
    return all;
}

struct FatalSignalTest : ::testing::TestWithParam<std::tuple<Fatal, bool>> {
    TestWorld world;

    // Root-domain clears the process made from a signal handler, by the simulator's call log.
    int signalClears(pid_t pid) const {
        std::istringstream calls(world.sim({"calls"}).out);
        int n = 0;
        for (std::string line; std::getline(calls, line);) {
            // The spaces around the pid keep 123 from matching 1234. The bool adds 0 or 1.
            n += line.find(" " + std::to_string(pid) + " clear ") != std::string::npos && line.ends_with(" signal");
        }
        return n;
    }
};

TEST_P(FatalSignalTest, LeavesTheOverrideClear) {
    const auto [fatal, armed] = GetParam();
    ChildProcess app(tavrinExecutable(), {}, world.environment(), world.root() / "tavrin.out");
    ASSERT_TRUE(world.waitForLog("launch"));
    if (armed) {
        ASSERT_EQ(world.sim({"url", "tavrin://arm"}).code, 0);
        ASSERT_EQ(world.simValue({"get", "override"}), "1");
    }
    app.signal(fatal.signo);

    switch (fatal.kind) {
    case Fatal::crash: {
        const auto status = app.wait(15s);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, (ExitStatus{false, -1, fatal.signo}));
        // One clear is expected in the disarmed run too, so the handler's clear does not depend on
        // the arm state.
        EXPECT_EQ(signalClears(app.pid()), 1);
        EXPECT_TRUE(std::filesystem::exists(world.pidFile())); // the next launch and the watchdog see a crash
        break;
    }
    case Fatal::quit:
        EXPECT_EQ(app.wait(15s), (ExitStatus{true, 0, 0}));
        EXPECT_EQ(signalClears(app.pid()), 1);
        EXPECT_EQ(world.count("termination signal received; quitting cleanly"), 1);
        EXPECT_EQ(world.count("clean exit"), 1);
        EXPECT_FALSE(std::filesystem::exists(world.pidFile()));
        break;
    case Fatal::ignored:
        // An ignored signal leaves nothing to wait for, so the process gets half a second in which
        // it could wrongly end.
        std::this_thread::sleep_for(500ms);
        EXPECT_TRUE(app.running());
        EXPECT_EQ(world.simValue({"get", "override"}), armed ? "1" : "0");
        app.signal(SIGTERM);
        EXPECT_EQ(app.wait(15s), (ExitStatus{true, 0, 0}));
        break;
    }
    EXPECT_EQ(world.simValue({"get", "override"}), "0");
}

INSTANTIATE_TEST_SUITE_P(EverySignal, FatalSignalTest,
                         ::testing::Combine(::testing::ValuesIn(fatalSignals()), ::testing::Bool()),
                         [](const auto& info) {
                             // Gives names such as QUIT_armed; GoogleTest needs them unique and
                             // made of letters, digits and underscores.
                             return nameOf(std::get<0>(info.param).signo) +
                                    (std::get<1>(info.param) ? "_armed" : "_disarmed");
                         });

} // namespace
} // namespace tavrin::testing
