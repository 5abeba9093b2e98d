#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "fakes/TempDir.h"

namespace tavrin::testing {

// How a child process ended.
struct ExitStatus {
    bool exited = false; // ended by exit(), with code
    int code = -1;
    int signal = 0; // ended by this signal

    bool operator==(const ExitStatus&) const = default;
};

// A private world for one test: HOME, XDG_DATA_HOME and the simulator's state directory in a fresh temporary
// directory, and the environment that points the application and tavrin-sim at them.
class TestWorld {
public:
    TestWorld();
    TestWorld(const TestWorld&) = delete;
    TestWorld& operator=(const TestWorld&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path supportDirectory() const { return root_ / "data" / "Tavrin"; }
    std::filesystem::path pidFile() const { return supportDirectory() / "tavrin.pid"; }
    std::filesystem::path logFile() const { return supportDirectory() / "diagnostics.log"; }
    std::filesystem::path simDirectory() const { return root_ / "sim"; }

    // The environment of every process started for this world ("NAME=value" entries); extra entries override.
    std::vector<std::string> environment(const std::vector<std::string>& extra = {}) const;

    // The log's messages (the text after the "[time] " prefix), in order.
    std::vector<std::string> logMessages() const;
    int count(const std::string& message) const;
    // Waits until the message has been logged at least `times` times.
    bool waitForLog(const std::string& message, int times = 1,
                    std::chrono::milliseconds timeout = std::chrono::seconds(15)) const;

    // Runs tavrin-sim with the arguments; returns its exit code and standard output.
    struct SimResult {
        int code = -1;
        std::string out;
    };
    SimResult sim(const std::vector<std::string>& args) const;
    // Stores that the first-run walkthrough is done, so that its window does not stand over what a test looks at.
    void skipOnboarding() const { sim({"defaults", "write", "onboardingCompleted", "-bool", "true"}); }
    // The trimmed output of a tavrin-sim query such as {"get", "override"}.
    std::string simValue(const std::vector<std::string>& args) const;

private:
    TempDir dir_{"tavrin-app"};
    std::filesystem::path root_ = dir_.path();
};

// A child process in its own process group; killed (with its group) and reaped when destroyed.
class ChildProcess {
public:
    ChildProcess(const std::string& path, const std::vector<std::string>& args, const std::vector<std::string>& env,
                 const std::filesystem::path& output);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    void signal(int signo) const;
    // The exit status once the process has ended within the timeout; none while it still runs.
    std::optional<ExitStatus> wait(std::chrono::milliseconds timeout);
    bool running();

private:
    pid_t pid_ = -1;
    std::optional<ExitStatus> status_;
};

// Paths of the executables under test.
std::string tavrinExecutable();
std::string tavrinSimExecutable();

// Polls until pred holds or the timeout passes.
bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout);

} // namespace tavrin::testing
