#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {

// A command-line tool to run as a child process: the executable's absolute path and its arguments (no shell).
struct ToolCommand {
    std::string path;
    std::vector<std::string> arguments;
    // Capture standard output into ToolResult::standardOutput; otherwise it goes to the null device.
    bool captureOutput = false;
};

// How a started child process ended.
struct ToolExit {
    int pid = 0;
    // The exit code when the tool exited normally; the signal number when a signal ended it.
    int status = 0;
    bool signaled = false;
    std::string standardOutput;

    bool succeeded() const { return !signaled && status == 0; }
};

// The outcome of starting a tool: a process id, or the launch error text (pid 0).
struct ToolLaunch {
    int pid = 0;
    std::string error;

    bool launched() const { return pid > 0; }
};

// The outcome of a synchronous run: either the tool could not be started (launchError set) or it ran to its exit.
struct ToolResult {
    std::optional<std::string> launchError;
    ToolExit exit;

    bool launched() const { return !launchError.has_value(); }
    bool succeeded() const { return launched() && exit.succeeded(); }
};

// Runs child processes (display sleep, agent control, open). Standard input is the null device; standard error
// always goes to the null device.
class ToolRunner {
public:
    using Completion = std::function<void(const ToolExit&)>;

    ToolRunner() = default;
    ToolRunner(const ToolRunner&) = delete;
    ToolRunner& operator=(const ToolRunner&) = delete;
    virtual ~ToolRunner() = default;

    // Main thread only. Launches the tool and returns at once; onExit runs later on the main thread, never inside
    // start(), and never after the runner is destroyed. A hanging tool only delays onExit. Launch failure: no onExit.
    virtual ToolLaunch start(const ToolCommand& command, Completion onExit) = 0;

    // Any thread except the main thread: runs the tool and blocks the calling thread until it exits.
    virtual ToolResult run(const ToolCommand& command) = 0;
};

} // namespace tavrin
