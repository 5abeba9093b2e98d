// The watchdog executable against a stand-in application in a test bundle, on a temporary HOME and XDG_DATA_HOME.
#include "core/PidFile.h"
#include "core/os/BootTime.h"
#include "fakes/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;

namespace {

const fs::path testDir = WATCHDOG_TEST_DIR;
const fs::path bundle = testDir / "TestBundle" / "Tavrin.app";
const fs::path appExecutable = bundle / "Contents" / "MacOS" / "Tavrin";
const fs::path bundledWatchdog = bundle / "Contents" / "MacOS" / "TavrinWatchdog";
// A watchdog outside any bundle, and below it a bundle that lacks the application's executable:
// two ways for a relaunch to fail.
const fs::path looseWatchdog = testDir / "Loose" / "TavrinWatchdog";
const fs::path emptyBundle = testDir / "NoExecutable" / "Tavrin.app";

const std::string cleanExit = "watchdog: app exited cleanly; standing down";
const std::string relaunchFailed = "watchdog: relaunch failed; standing down";

std::string started(pid_t pid) {
    return "watchdog: started (pid " + std::to_string(pid) + ")";
}
std::string unclean(pid_t pid) {
    return "watchdog: app pid " + std::to_string(pid) + " died with pid file present (unclean); relaunching";
}

// A file that cannot be opened gives an empty string, so a log not yet written simply has no
// lines.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Tests the condition before the clock, so it is evaluated at least once even with a zero timeout.
// The condition may have side effects: it is not called again once it has returned true.
template <class Pred> bool eventually(Pred pred, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Gives nothing for a process that is gone and also for a zombie, whose exe link can no longer be
// read.
std::optional<std::string> exeOf(pid_t pid) {
    std::error_code ec;
    const fs::path p = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (ec) {
        return std::nullopt;
    }
    return p.string();
}

// A pid that existed a moment ago and does not any more.
pid_t deadPid() {
    pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(0);
    }
    ::waitpid(pid, nullptr, 0);
    // The waitpid above is essential: an unreaped child stays a zombie, and its pid would still
    // count as existing.
    return pid;
}

class WatchdogProcess : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* d : {"home", "data", "control"}) {
            fs::create_directories(root_ / d);
        }
    }

    void TearDown() override {
        if (watchdog_ > 0) {
            ::kill(watchdog_, SIGKILL);
            ::waitpid(watchdog_, nullptr, 0);
        }
        // Every instance of the stand-in, whether we started it or the watchdog did.
        for (pid_t pid : launches()) {
            // The launches file also lists instances that ended long ago. Comparing the executable
            // keeps the signal from reaching an unrelated process that has since been given the
            // same pid.
            if (exeOf(pid) == appExecutable.string()) {
                ::kill(pid, SIGKILL);
            }
        }
        for (pid_t pid : children_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        // Instances launched by the watchdog are not our children, so waitpid cannot collect them
        // and their end is polled for. A zombie still accepts signal 0, which is why an unreadable
        // exe link counts as gone too.
        for (pid_t pid : launches()) {
            EXPECT_TRUE(eventually([&] { return ::kill(pid, 0) != 0 || !exeOf(pid); }, 5s)) << "pid " << pid;
        }
    }

    fs::path pidFile() const { return root_ / "data" / "Tavrin" / "tavrin.pid"; }
    fs::path logFile() const { return root_ / "data" / "Tavrin" / "diagnostics.log"; }
    fs::path historyFile() const { return root_ / "data" / "Tavrin" / "relaunch-history"; }

    void setModes(const std::string& modes) { std::ofstream(root_ / "control" / "modes") << modes; }

    // Pids in launch order, with those started by startApp() included: after one startApp() the
    // first relaunch is entry 1, after a stale pid file it is entry 0. A missing file means no
    // launches.
    std::vector<pid_t> launches() const {
        std::vector<pid_t> out;
        std::ifstream in(root_ / "control" / "launches");
        for (pid_t pid; in >> pid;) {
            out.push_back(pid);
        }
        return out;
    }

    pid_t spawn(const fs::path& program, bool asAgent) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string v = *e;
            if (!v.starts_with("HOME=") && !v.starts_with("XDG_DATA_HOME=") && !v.starts_with("TAVRIN_")) {
                env.push_back(v);
            }
        }
        env.push_back("HOME=" + (root_ / "home").string());
        env.push_back("XDG_DATA_HOME=" + (root_ / "data").string());
        env.push_back("TAVRIN_TESTAPP_DIR=" + (root_ / "control").string());
        if (asAgent) {
            env.push_back("TAVRIN_WATCHDOG=1"); // as the agent may set it; the relaunched app must not see it
        }
        // The pointers refer to the strings inside env, so env must not grow or change from here
        // until the spawn is done.
        std::vector<char*> envp;
        for (std::string& v : env) {
            envp.push_back(v.data());
        }
        envp.push_back(nullptr);
        std::string path = program.string();
        char* argv[] = {path.data(), nullptr};

        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        // Both files are opened for appending and shared by everything a test spawns, so a line
        // printed by any of these processes shows up in expectStoodDown().
        const std::string out = (root_ / "stdout").string();
        const std::string err = (root_ / "stderr").string();
        ::posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ::posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        pid_t pid = -1;
        // posix_spawn returns the error number itself; zero means that pid is valid.
        const int rc = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
        ::posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(rc, 0) << path;
        return rc == 0 ? pid : -1;
    }

    // Starts the stand-in directly and waits until its pid file names it.
    pid_t startApp() {
        const pid_t pid = spawn(appExecutable, false);
        children_.push_back(pid);
        EXPECT_TRUE(waitForPidFile(pid)) << "the stand-in wrote no pid file";
        return pid;
    }

    bool waitForPidFile(pid_t pid) {
        return eventually(
            [&] {
                // Comparing the pid matters, as a file left by an earlier instance may still be
                // there when the new one starts.
                const auto r = tavrin::PidFile::readAt(pidFile());
                return r && r->pid == pid;
            },
            10s);
    }

    // Overwrites watchdog_ and started_. A test that starts a second watchdog must first let the
    // previous one stand down, and must save its start line if it still needs it.
    void startWatchdog(const fs::path& program = bundledWatchdog) {
        watchdog_ = spawn(program, true);
        started_ = started(watchdog_);
    }

    // Whether the watchdog is blocked on a process-exit descriptor for pid: the proof that it waits, not polls.
    bool watchdogWaitsOn(pid_t pid) const {
        const fs::path fds = "/proc/" + std::to_string(watchdog_) + "/fd";
        std::error_code ec;
        // If the watchdog has already gone, the error code overload yields an empty range and the
        // answer is false.
        for (const auto& fd : fs::directory_iterator(fds, ec)) {
            std::error_code lec;
            // This is the link text of a process descriptor. A descriptor closed between the
            // listing and this read gives an empty path and is skipped as well.
            if (fs::read_symlink(fd.path(), lec).string() != "anon_inode:[pidfd]") {
                continue;
            }
            const std::string info =
                readFile("/proc/" + std::to_string(watchdog_) + "/fdinfo/" + fd.path().filename().string());
            // The tab before and the newline after make the number match whole, so that pid 12 is
            // not found in a line for 123.
            if (info.find("\nPid:\t" + std::to_string(pid) + "\n") != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    // Call this before ending an application. If it died before the watchdog had opened its
    // descriptor, the test would exercise the dead-at-start path instead.
    void expectWatching(pid_t pid) {
        EXPECT_TRUE(eventually([&] { return watchdogWaitsOn(pid); }, 10s)) << "not waiting on pid " << pid;
    }

    // Waits for the watchdog to exit and checks what every exit shares: status 0 and nothing printed.
    void expectStoodDown(std::chrono::seconds timeout = 20s) {
        int status = -1;
        // The successful waitpid also reaps the watchdog, so the status can be collected here just
        // once.
        const bool exited = eventually([&] { return ::waitpid(watchdog_, &status, WNOHANG) == watchdog_; }, timeout);
        // On failure watchdog_ stays set, so that TearDown() kills the process that is still
        // running.
        ASSERT_TRUE(exited) << "the watchdog is still running";
        const pid_t was = watchdog_;
        // The pid is free for reuse now, and TearDown() must not signal it.
        watchdog_ = -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << " of " << was;
        EXPECT_EQ(readFile(root_ / "stdout"), "");
        EXPECT_EQ(readFile(root_ / "stderr"), "");
    }

    // The watchdog's messages, without their timestamps.
    std::vector<std::string> watchdogLines() const {
        std::vector<std::string> out;
        std::istringstream in(readFile(logFile()));
        for (std::string line; std::getline(in, line);) {
            // The message begins after the first "] ", which closes the timestamp. Lines whose
            // message does not begin with the nine characters "watchdog:" are left out.
            const auto at = line.find("] ");
            if (at != std::string::npos && line.compare(at + 2, 9, "watchdog:") == 0) {
                out.push_back(line.substr(at + 2));
            }
        }
        return out;
    }
    bool logged(const std::string& text) const {
        const auto lines = watchdogLines();
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }

    void stopApp(pid_t pid) {
        ASSERT_EQ(::kill(pid, SIGTERM), 0);
        reapIfChild(pid);
    }
    void killApp(pid_t pid) {
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        reapIfChild(pid);
    }
    // Just the processes started by the test can be waited for. A reaped pid also leaves
    // children_, so that TearDown() does not signal a number that may belong to another process by
    // then.
    void reapIfChild(pid_t pid) {
        if (std::find(children_.begin(), children_.end(), pid) != children_.end()) {
            ::waitpid(pid, nullptr, 0);
            std::erase(children_, pid);
        }
    }

    // A pid file left by an instance that died without its clean shutdown; returns the dead pid.
    pid_t writeStalePidFile() {
        fs::create_directories(pidFile().parent_path());
        fs::permissions(pidFile().parent_path(), fs::perms::owner_all);
        const pid_t dead = deadPid();
        tavrin::PidFile::writeAt(pidFile(), dead, appExecutable.string());
        // Reading the record back makes a failed write show up here and not later as a missing
        // relaunch.
        EXPECT_EQ(tavrin::PidFile::readAt(pidFile()), (tavrin::PidFileRecord{dead, appExecutable.string()}));
        return dead;
    }

    tavrin::testing::TempDir dir_{"tavrin-watchdog"};
    // Initialised from dir_, which must therefore stay declared before it.
    const fs::path root_ = dir_.path();
    pid_t watchdog_ = -1;
    std::string started_; // the watchdog's start line
    std::vector<pid_t> children_;
};

TEST_F(WatchdogProcess, CleanQuitOfTheAppEndsTheWatch) {
    const pid_t app = startApp();
    startWatchdog();
    expectWatching(app);
    stopApp(app);
    expectStoodDown();
    // The whole log is compared, so an additional line, such as an unexpected relaunch, fails the
    // test as well.
    EXPECT_THAT(watchdogLines(), ElementsAre(started_, cleanExit));
}

TEST_F(WatchdogProcess, KilledAppIsRelaunchedDetachedAndTheNewPidIsFollowed) {
    const pid_t first = startApp();
    startWatchdog();
    expectWatching(first);
    killApp(first);

    // The first entry is the instance started above, so a size of 2 means one relaunch.
    ASSERT_TRUE(eventually([&] { return launches().size() == 2; }, 10s)) << "no relaunch";
    const pid_t second = launches()[1];
    ASSERT_TRUE(waitForPidFile(second));
    expectWatching(second);

    // The new instance belongs to no one: own session, not the watchdog's child, null standard streams, and
    // without the agent's marker in its environment.
    std::istringstream stat(readFile("/proc/" + std::to_string(second) + "/stat"));
    std::string pidField, comm, state;
    pid_t ppid = 0, pgrp = 0, session = 0;
    // Reading word by word works because the name field is "(Tavrin)", without a space.
    stat >> pidField >> comm >> state >> ppid >> pgrp >> session;
    EXPECT_NE(ppid, watchdog_);
    // A session id equal to the process's own pid means that it leads a session of its own.
    EXPECT_EQ(session, second);
    for (int fd : {0, 1, 2}) {
        std::error_code ec;
        EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(second) + "/fd/" + std::to_string(fd), ec), "/dev/null")
            << "fd " << fd;
    }
    EXPECT_EQ(readFile("/proc/" + std::to_string(second) + "/environ").find("TAVRIN_WATCHDOG="), std::string::npos);
    std::error_code ec;
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(second) + "/cwd", ec), "/");

    ASSERT_EQ(::kill(second, SIGTERM), 0);
    expectStoodDown();
    EXPECT_THAT(watchdogLines(), ElementsAre(started_, unclean(first), cleanExit));
}

TEST_F(WatchdogProcess, DeadPidAtStartIsRelaunchedAtOnce) {
    const pid_t dead = writeStalePidFile();
    startWatchdog();
    // The dead pid came from a bare fork and recorded no launch, so the relaunch is the first
    // entry.
    ASSERT_TRUE(eventually([&] { return launches().size() == 1; }, 10s)) << "no relaunch";
    const pid_t relaunched = launches()[0];
    ASSERT_TRUE(waitForPidFile(relaunched));
    expectWatching(relaunched);
    ASSERT_EQ(::kill(relaunched, SIGTERM), 0);
    expectStoodDown();
    EXPECT_THAT(watchdogLines(), ElementsAre(started_, unclean(dead), cleanExit));
}

// Relaunches recorded in the future (a clock that ran ahead and was corrected) would count as recent for ever.
TEST_F(WatchdogProcess, HistoryInTheFutureDoesNotBlockTheRelaunch) {
    const pid_t dead = writeStalePidFile();
    // Three entries are as many as the crash-loop limit allows, so the relaunch would be refused
    // if they counted as recent.
    std::ofstream(historyFile()) << "9999999999.0\n9999999999.0\n9999999999.0";
    startWatchdog();
    ASSERT_TRUE(eventually([&] { return launches().size() == 1; }, 10s)) << "no relaunch";
    const pid_t relaunched = launches()[0];
    ASSERT_TRUE(waitForPidFile(relaunched));
    expectWatching(relaunched);
    ASSERT_EQ(::kill(relaunched, SIGTERM), 0);
    expectStoodDown();
    EXPECT_THAT(watchdogLines(), ElementsAre(started_, unclean(dead), cleanExit));
    const std::string history = readFile(historyFile());
    EXPECT_EQ(history.find("9999999999"), std::string::npos) << history;
    // Entries are separated by newlines with none after the last, so no newline means a single
    // entry.
    EXPECT_EQ(std::count(history.begin(), history.end(), '\n'), 0) << history; // the one real relaunch
}

TEST_F(WatchdogProcess, PidFileOlderThanTheBootIsRemovedWithoutRelaunch) {
    const auto boot = tavrin::os::bootTime();
    ASSERT_TRUE(boot.has_value());
    writeStalePidFile();
    // One minute before the boot. The time has to be set after the file is written, since writing
    // gives it the current time, and with that the dead pid would be relaunched.
    const auto before = std::chrono::duration_cast<std::chrono::seconds>(boot->time_since_epoch()).count() - 60;
    const timespec times[2] = {{before, 0}, {before, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, pidFile().c_str(), times, 0), 0);

    startWatchdog();
    expectStoodDown();
    EXPECT_THAT(watchdogLines(),
                ElementsAre(started_, "watchdog: pid file predates this boot; clearing it and standing down"));
    EXPECT_FALSE(fs::exists(pidFile()));
    EXPECT_TRUE(launches().empty());
}

TEST_F(WatchdogProcess, NoPidFileFor15SecondsStandsDown) {
    const auto start = std::chrono::steady_clock::now();
    startWatchdog();
    // The default limit of 20 s would leave little room above the 15 s that the watchdog itself
    // waits.
    expectStoodDown(40s);
    // The clock was read before the spawn, so the measured time includes the watchdog's whole wait
    // and cannot fall short of it.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 15s);
    EXPECT_THAT(watchdogLines(), ElementsAre(started_, "watchdog: no app pid file; standing down"));
    EXPECT_TRUE(launches().empty());
}

TEST_F(WatchdogProcess, FourUncleanExitsWithinFiveMinutesGiveThreeRelaunches) {
    // A single line applies to every launch. The stale pid is the first unclean exit and the three
    // relaunched instances are the other three. The last of them, pids[2], meets the limit, so no
    // "relaunching" line names it.
    setModes("crash\n");
    const pid_t dead = writeStalePidFile();
    startWatchdog();
    expectStoodDown(40s);
    const auto pids = launches();
    ASSERT_EQ(pids.size(), 3u);
    EXPECT_THAT(watchdogLines(), ElementsAre(started_, unclean(dead), unclean(pids[0]), unclean(pids[1]),
                                             "watchdog: crash loop detected (3 relaunches in 300s); standing down"));
    // Two separators, hence three recorded relaunches.
    const std::string history = readFile(historyFile());
    EXPECT_EQ(std::count(history.begin(), history.end(), '\n'), 2) << history;

    // The history outlives the watchdog: a restarted one refuses at once.
    const std::string firstStart = started_;
    startWatchdog();
    expectStoodDown();
    EXPECT_THAT(watchdogLines(),
                ElementsAre(firstStart, unclean(dead), unclean(pids[0]), unclean(pids[1]),
                            "watchdog: crash loop detected (3 relaunches in 300s); standing down", started_,
                            "watchdog: crash loop detected (3 relaunches in 300s); standing down"));
    EXPECT_EQ(launches().size(), 3u);
}

TEST_F(WatchdogProcess, OutsideAnAppBundleItCannotRelaunch) {
    const pid_t dead = writeStalePidFile();
    startWatchdog(looseWatchdog);
    expectStoodDown();
    // The unclean exit is logged before the attempt, and the failed attempt ends the watch without
    // a retry.
    EXPECT_THAT(watchdogLines(), ElementsAre(started_, unclean(dead),
                                             "watchdog: not running from an app bundle (" +
                                                 looseWatchdog.parent_path().string() + "); cannot relaunch",
                                             relaunchFailed));
    EXPECT_TRUE(launches().empty());
}

TEST_F(WatchdogProcess, BundleWithoutItsExecutableReportsTheOpenFailure) {
    const pid_t dead = writeStalePidFile();
    startWatchdog(emptyBundle / "Contents" / "MacOS" / "TavrinWatchdog");
    expectStoodDown();
    EXPECT_THAT(watchdogLines(), ElementsAre(started_, unclean(dead),
                                             "watchdog: open failed: No such file or directory", relaunchFailed));
}

TEST_F(WatchdogProcess, RelaunchedInstanceThatWritesNoPidFileIsRelaunchedAfter30Seconds) {
    // One line per launch: the instance started by the test runs, the first relaunch exits without
    // a pid file, the second relaunch runs.
    setModes("run\nnopid\nrun\n");
    const pid_t first = startApp();
    startWatchdog();
    expectWatching(first);
    killApp(first);
    // The 45 s cover the 30 s that the watchdog grants the silent instance, plus some time for
    // both launches.
    ASSERT_TRUE(eventually([&] { return launches().size() == 3; }, 45s)) << "no second relaunch";
    const pid_t third = launches()[2];
    ASSERT_TRUE(waitForPidFile(third));
    expectWatching(third);
    ASSERT_EQ(::kill(third, SIGTERM), 0);
    expectStoodDown();
    // The first pid is reported twice because the silent instance did not replace the pid file,
    // which still names the first one.
    EXPECT_THAT(watchdogLines(),
                ElementsAre(started_, unclean(first), "watchdog: relaunched app wrote no pid file within 30s",
                            unclean(first), cleanExit));
}

TEST_F(WatchdogProcess, SecondInstanceTakingOverIsFollowedWithoutRelaunch) {
    const pid_t first = startApp();
    startWatchdog();
    expectWatching(first);
    const pid_t second = startApp(); // replaces the pid file with its own pid
    // startApp() has returned, so the pid file already names the second instance. Killed any
    // earlier, the first would still be named there and its death would count as unclean.
    killApp(first);
    expectWatching(second);
    stopApp(second);
    expectStoodDown();
    EXPECT_THAT(watchdogLines(), ElementsAre(started_, cleanExit));
    // Both launches were made by the test; a relaunch would add a third.
    EXPECT_EQ(launches().size(), 2u);
}

} // namespace
