/*
 * Checks how a machine's state directory is created, refused, wiped, updated and located. Most
 * tests build a directory, damage it through plain file calls and then compare the error text and
 * the bytes on disk, because a refusal must leave the contents alone. Opening validates the whole
 * directory, while an update checks its document again, so damage done after opening is caught
 * too. The concurrency test counts updates from several processes and threads, and the last test
 * resolves the directory path from environment variables.
 */
#include "platform/sim/machine/SimMachine.h"
#include "platform/sim/machine/SimDefaultsDevice.h"
#include "platform/sim/machine/SimRootDomainDevice.h"
#include "platform/sim/machine/SimStateDirectory.h"
#include "unit/sim/SimTestDir.h"

#include <gtest/gtest.h>

#include <QJsonObject>

#include <atomic>

#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tavrin {
namespace {

using testing::SimTestDir;

void writeFile(const std::string& path, const std::string& text) {
    // The temporary stream is destroyed at the end of the statement, so the text is flushed and
    // the file closed before the caller opens the directory.
    std::ofstream(path, std::ios::binary) << text;
}
// A file that is missing or cannot be opened reads as an empty string, so a comparison with ""
// does not prove that the file exists.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A healthy machine with a root-domain page and a defaults document, to corrupt in the tests.
void populate(const std::string& dir) {
    std::string error;
    auto machine = SimMachine::open(dir, error);
    ASSERT_TRUE(machine) << error;
    // Opening the device creates rootdomain.page and the write below creates defaults.json. The
    // machine is let go when the function returns, before a test damages the files. A failed
    // ASSERT leaves only this helper, not the calling test.
    ASSERT_TRUE(SimRootDomainDevice::open(machine, error)) << error;
    ASSERT_TRUE(SimDefaultsDevice(machine).write("staysArmed", true).ok);
}

TEST(SimMachine, CreatesAMissingDirectoryPrivately) {
    SimTestDir t;
    // Neither the directory nor its parents "a" and "b" exist yet, so opening has to create the
    // whole chain.
    const std::string dir = t.root() + "/a/b/state";
    std::string error;
    auto machine = SimMachine::open(dir, error);
    ASSERT_TRUE(machine) << error;
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    // The mask removes the file type bits; what remains must be read, write and search for the
    // owner and nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_NE(readFile(dir + "/machine").find("tavrin-sim state directory"), std::string::npos);
    // Opening again finds the same machine.
    EXPECT_TRUE(SimMachine::open(dir, error)) << error;
}

// Every refusal names the problem and leaves the directory as it was.
TEST(SimMachine, RefusesUnusableDirectoriesWithoutTouchingThem) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture and get the
        // directory as their argument.
        void (*spoil)(const std::string& dir);
        const char* reason;
    };
    const Case cases[] = {
        {"reachable by others", [](const std::string& d) { ::chmod(d.c_str(), 0755); }, "chmod 700"},
        {"foreign files, no marker",
         [](const std::string& d) {
             ::unlink((d + "/machine").c_str());
             // With the marker gone, a single unknown file is enough to make the directory count
             // as someone else's, even though the simulator's own files are still there.
             writeFile(d + "/notes.txt", "mine");
         },
         "not a simulator's"},
        {"corrupt marker", [](const std::string& d) { writeFile(d + "/machine", "something else\n"); }, "machine"},
        {"truncated page",
         [](const std::string& d) { ASSERT_EQ(::truncate((d + "/rootdomain.page").c_str(), 100), 0); },
         "rootdomain.page is corrupt"},
        {"page with a foreign header",
         [](const std::string& d) {
             std::string page = readFile(d + "/rootdomain.page");
             // One byte changes and the length stays the same, so a size check alone would not
             // notice; the truncated page above covers the length.
             page[0] = 'X';
             writeFile(d + "/rootdomain.page", page);
         },
         "rootdomain.page is corrupt"},
        {"document that is not JSON", [](const std::string& d) { writeFile(d + "/defaults.json", "{\"values\": "); },
         "defaults.json is corrupt"},
        {"document that is a JSON array", [](const std::string& d) { writeFile(d + "/defaults.json", "[1, 2]"); },
         "defaults.json is corrupt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own directory, so one kind of damage cannot hide or cause the refusal
        // of the next.
        SimTestDir t;
        populate(t.state());
        c.spoil(t.state());
        // Taken after the damage, so the comparison below shows that opening neither repaired nor
        // replaced the spoiled files.
        const std::string defaultsBefore = readFile(t.state() + "/defaults.json");
        const std::string pageBefore = readFile(t.state() + "/rootdomain.page");
        std::string error;
        EXPECT_FALSE(SimMachine::open(t.state(), error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(readFile(t.state() + "/defaults.json"), defaultsBefore);
        EXPECT_EQ(readFile(t.state() + "/rootdomain.page"), pageBefore);
    }
}

// A directory of someone else's files is refused before the simulator creates anything in it.
TEST(SimMachine, RefusalOfAForeignDirectoryCreatesNoLockFile) {
    SimTestDir t;
    // Mode 0700 satisfies the permission check, which leaves the foreign file as the reason for
    // the refusal.
    ASSERT_EQ(::mkdir(t.state().c_str(), 0700), 0);
    writeFile(t.state() + "/notes.txt", "mine");
    std::string error;
    EXPECT_FALSE(SimMachine::open(t.state(), error));
    EXPECT_NE(error.find("not a simulator's"), std::string::npos) << error;
    // access() returns nonzero when the lock file is absent.
    EXPECT_NE(::access((t.state() + "/state.lock").c_str(), F_OK), 0);
}

TEST(SimMachine, RefusesAPathThatIsAFile) {
    SimTestDir t;
    writeFile(t.state(), "not a directory");
    std::string error;
    EXPECT_FALSE(SimMachine::open(t.state(), error));
    EXPECT_NE(error.find("not a directory"), std::string::npos) << error;
}

TEST(SimMachine, WipeRecreatesACorruptMachineButNeverForeignFiles) {
    SimTestDir t;
    populate(t.state());
    writeFile(t.state() + "/defaults.json", "garbage");
    std::string error;
    ASSERT_FALSE(SimMachine::open(t.state(), error));
    // Wiping has to work on a directory that open() has just refused, so it cannot depend on the
    // documents being readable.
    ASSERT_TRUE(SimMachine::wipe(t.state(), false).ok);
    auto machine = SimMachine::open(t.state(), error);
    ASSERT_TRUE(machine) << error;
    // The value written by populate() is gone: the machine was made anew, not repaired.
    EXPECT_TRUE(SimDefaultsDevice(machine).read().values.empty());

    writeFile(t.state() + "/precious.txt", "keep me");
    const SimStatus refused = SimMachine::wipe(t.state(), false);
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.error.find("precious.txt"), std::string::npos) << refused.error;
    EXPECT_EQ(readFile(t.state() + "/precious.txt"), "keep me");
    // The marker is still there, so the refused wipe did not first delete it and then stop at the
    // foreign file.
    EXPECT_EQ(readFile(t.state() + "/machine").empty(), false);
}

// A reset keeps the pages and empties the logs in place; a log it cannot empty fails the reset.
TEST(SimMachine, AResetThatCannotEmptyALogSaysSo) {
    SimTestDir t;
    populate(t.state());
    writeFile(t.state() + "/alerts.log", "Tavrin session interrupted\n");
    ASSERT_TRUE(SimMachine::wipe(t.state(), true).ok);
    EXPECT_EQ(readFile(t.state() + "/alerts.log"), "");

    // That unlink succeeds also proves the reset left the log in place, because readFile() would
    // return "" for a deleted log too.
    ASSERT_EQ(::unlink((t.state() + "/alerts.log").c_str()), 0);
    // A directory cannot be opened for writing, not even by root, whereas removed permission bits
    // would not stop root.
    ASSERT_EQ(::mkdir((t.state() + "/alerts.log").c_str(), 0700), 0);
    const SimStatus failed = SimMachine::wipe(t.state(), true);
    EXPECT_FALSE(failed.ok);
    EXPECT_NE(failed.error.find("cannot empty " + t.state() + "/alerts.log"), std::string::npos) << failed.error;
}

TEST(SimMachine, AnUpdateNeverOverwritesADocumentThatTurnedCorrupt) {
    SimTestDir t;
    std::string error;
    auto machine = SimMachine::open(t.state(), error);
    ASSERT_TRUE(machine) << error;
    // The damage comes after opening, so the refusal has to come from the read inside the update
    // and not from the checks in open().
    writeFile(t.state() + "/defaults.json", "{broken");
    const SimStatus s = SimDefaultsDevice(machine).write("staysArmed", true);
    EXPECT_FALSE(s.ok);
    EXPECT_NE(s.error.find("corrupt"), std::string::npos) << s.error;
    EXPECT_EQ(readFile(t.state() + "/defaults.json"), "{broken");
}

// Read-modify-write from several processes and threads at once loses no update.
TEST(SimMachine, ConcurrentUpdatesFromProcessesAndThreadsAreAllKept) {
    SimTestDir t;
    std::string error;
    // Creates the directory before forking, so the children all join an existing machine. The
    // returned pointer is dropped at once and no handle is inherited.
    ASSERT_TRUE(SimMachine::open(t.state(), error)) << error;
    constexpr int processes = 4;
    constexpr int threadsPerProcess = 2;
    constexpr int updatesPerThread = 50;
    auto work = [&] {
        std::string e;
        // Opened after the fork, so each process has its own machine, which its two threads share.
        // Updates must therefore exclude each other both between processes and inside one.
        auto machine = SimMachine::open(t.state(), e);
        if (!machine) {
            return false;
        }
        std::vector<std::thread> threads;
        std::atomic<bool> ok{true};
        for (int i = 0; i < threadsPerProcess; ++i) {
            threads.emplace_back([&] {
                for (int n = 0; n < updatesPerThread; ++n) {
                    const SimStatus s = machine->update("counter", [](QJsonObject& doc) {
                        // A missing "n" reads as 0, so the first update writes 1. Two updates that
                        // read the same number would write the same sum and leave the total short.
                        doc.insert("n", doc.value("n").toInt() + 1);
                        return true;
                    });
                    if (!s.ok) {
                        ok = false;
                    }
                }
            });
        }
        // The threads use machine and ok by reference, so they have to end before this function
        // returns.
        for (auto& th : threads) {
            th.join();
        }
        return ok.load();
    };
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child leaves with _exit, which skips the destructors and exit handlers it inherited,
        // and its exit code tells the parent whether every update succeeded.
        if (pid == 0) {
            ::_exit(work() ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // A child killed by a signal fails here as well, because WIFEXITED is false for it.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto machine = SimMachine::open(t.state(), error);
    ASSERT_TRUE(machine) << error;
    // 4 processes * 2 threads * 50 updates = 400.
    EXPECT_EQ(machine->read("counter").object.value("n").toInt(), processes * threadsPerProcess * updatesPerThread);
}

std::string passwordDatabaseHome() {
    // getpwuid() returns a pointer to static storage; converting to std::string on return copies
    // the path out of it. No entry or no home gives an empty string.
    const passwd* pw = ::getpwuid(::geteuid());
    return pw != nullptr && pw->pw_dir != nullptr ? pw->pw_dir : "";
}

// The application and tavrin-sim both resolve the state directory here, so they always find the same machine.
TEST(SimMachine, StateDirectoryFollowsTheEnvironment) {
    // nullptr unsets a variable and "" sets it to nothing; the simulator's own variable counts as
    // absent in both cases. A relative path there is resolved against the working directory, while
    // a relative runtime directory or home is passed over for the next choice.
    struct Case {
        const char* simDir;
        const char* runtime;
        const char* home;
        std::string expected;
    };
    const Case cases[] = {
        {"/x/sim", "/run/user/1", "/home/u", "/x/sim"},
        {"rel/sim", "/run/user/1", "/home/u", (std::filesystem::current_path() / "rel/sim").string()},
        {nullptr, "/run/user/1", "/home/u", "/run/user/1/tavrin-sim"},
        {"", "relative", "/home/u", "/home/u/.local/state/tavrin-sim"},
        {nullptr, nullptr, "/home/u", "/home/u/.local/state/tavrin-sim"},
        // Without HOME (a service manager's bare environment) the password database names the home.
        {nullptr, nullptr, nullptr, passwordDatabaseHome() + "/.local/state/tavrin-sim"},
        {nullptr, nullptr, "relative", passwordDatabaseHome() + "/.local/state/tavrin-sim"},
    };
    for (const Case& c : cases) {
        // Every case sets or clears all three variables, so nothing carries over from the case
        // before it.
        auto set = [](const char* name, const char* value) { value ? ::setenv(name, value, 1) : ::unsetenv(name); };
        set("TAVRIN_SIM_DIR", c.simDir);
        set("XDG_RUNTIME_DIR", c.runtime);
        set("HOME", c.home);
        EXPECT_EQ(simStateDirectory(), c.expected);
    }
}

} // namespace
} // namespace tavrin
