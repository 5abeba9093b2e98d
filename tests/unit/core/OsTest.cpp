#include "core/os/BootTime.h"
#include "core/os/ExitWatchStart.h"
#include "core/os/ProcessExit.h"
#include "core/os/ProcessInfo.h"
#include "core/os/SystemLog.h"

#include "unit/core/CoreTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>
#include <unistd.h>

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;

TEST(CoreOsProcessInfo, ExecutablePathOfSelfAndOfNobody) {
    EXPECT_EQ(os::executablePath(::getpid()), std::filesystem::read_symlink("/proc/self/exe").string());
    EXPECT_TRUE(os::processExists(::getpid()));
    for (pid_t pid : {0, -1, 2147483647}) {
        EXPECT_EQ(os::executablePath(pid), std::nullopt) << pid;
        EXPECT_FALSE(os::processExists(pid)) << pid;
    }
}

TEST(CoreOsProcessInfo, EnvironmentValueOfAnotherProcess) {
    // env replaces itself with sleep, whose environment is only what env was given.
    ChildProcess child({"/usr/bin/env", "-i", "TAVRIN_PROBE=a=b", "TAVRIN_EMPTY=", "HOME=/h", "/bin/sleep", "30"});
    const auto sleeping = [&] {
        const auto exe = os::executablePath(child.pid());
        return exe && exe->ends_with("/sleep");
    };
    for (int i = 0; i < 1000 && !sleeping(); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(sleeping());
    EXPECT_EQ(os::environmentValue(child.pid(), "TAVRIN_PROBE"), "a=b");
    EXPECT_EQ(os::environmentValue(child.pid(), "TAVRIN_EMPTY"), "");
    EXPECT_EQ(os::environmentValue(child.pid(), "HOME"), "/h");
    for (const char* name : {"TAVRIN", "TAVRIN_PROBE=a", "PATH", ""}) {
        EXPECT_EQ(os::environmentValue(child.pid(), name), std::nullopt) << name;
    }
    EXPECT_EQ(os::environmentValue(0, "HOME"), std::nullopt);
    EXPECT_EQ(os::environmentValue(2147483647, "HOME"), std::nullopt);
    ::kill(child.pid(), SIGKILL);
}

TEST(CoreOsBootTime, InThePast) {
    const auto boot = os::bootTime();
    ASSERT_TRUE(boot.has_value());
    EXPECT_LT(*boot, std::chrono::system_clock::now());
    EXPECT_GT(boot->time_since_epoch(), std::chrono::seconds(0));
}

TEST(CoreOsWaitForExit, ChildThatExitsAndOneThatOutlivesTheTimeout) {
    ChildProcess quick({"/bin/sleep", "0.2"});
    EXPECT_EQ(os::waitForExit(quick.pid(), os::waitForever), os::WaitResult::exited);
    EXPECT_EQ(os::waitForExit(quick.pid(), 0ms), os::WaitResult::exited) << "an unreaped child has exited too";

    ChildProcess slow({"/bin/sleep", "30"});
    EXPECT_EQ(os::waitForExit(slow.pid(), 100ms), os::WaitResult::timedOut);
    ::kill(slow.pid(), SIGKILL);
    EXPECT_EQ(os::waitForExit(slow.pid(), 10s), os::WaitResult::exited);
}

TEST(CoreOsWaitForExit, ProcessThatIsNotOurChild) {
    // The shell forks a sleeper, reports its pid and exits, so the sleeper is nobody's child of ours.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t shell = ::fork();
    ASSERT_GE(shell, 0);
    if (shell == 0) {
        ::dup2(fds[1], 1);
        ::execl("/bin/sh", "sh", "-c", "sleep 0.3 & echo $!", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    char text[32] = {};
    ASSERT_GT(::read(fds[0], text, sizeof text - 1), 0);
    ::close(fds[0]);
    ::waitpid(shell, nullptr, 0);
    const pid_t orphan = static_cast<pid_t>(std::atoi(text));
    ASSERT_GT(orphan, 0);
    EXPECT_EQ(os::waitForExit(orphan, 20s), os::WaitResult::exited);
}

TEST(CoreOsWaitForExit, MissingAndInvalidPids) {
    EXPECT_EQ(os::waitForExit(2147483647, 1s), os::WaitResult::exited) << "no such process: nothing to wait for";
    EXPECT_EQ(os::waitForExit(0, 1s), os::WaitResult::error);
    EXPECT_EQ(os::waitForExit(-1, 1s), os::WaitResult::error);
}

// The Mac's kqueue watch: what the registration's errno and then signal 0's errno mean, as kevent(2) and kill(2)
// document them.
TEST(CoreOsExitWatchStart, ReadsTheRegistrationAndTheProbe) {
    using os::ExitWatchStart;
    const struct {
        int registerError;
        int probeError;
        ExitWatchStart start;
    } cases[] = {
        {0, 0, ExitWatchStart::watching},
        {0, EPERM, ExitWatchStart::watching}, // another user's process is there still
        {0, ESRCH, ExitWatchStart::exited},   // it exited between the registration and the probe
        {ESRCH, 0, ExitWatchStart::exited},   // gone before the registration
        {EPERM, 0, ExitWatchStart::failed},
        {ENOMEM, 0, ExitWatchStart::failed},
        {EINVAL, ESRCH, ExitWatchStart::failed},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(os::exitWatchStart(c.registerError, c.probeError), c.start)
            << "registration errno " << c.registerError << ", probe errno " << c.probeError;
    }
}

TEST(CoreOsSystemLog, AcceptsAnyMessage) {
    // No syslog daemon need be listening; the call must neither fail nor treat the message as a format.
    os::systemLog("diagnostics", "watchdog: %s %n %d");
    os::systemLog("diagnostics", std::string("a\0b\nc", 5));
    os::systemLog("diagnostics", "");
}

} // namespace
} // namespace tavrin
