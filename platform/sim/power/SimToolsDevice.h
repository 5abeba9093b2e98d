#pragma once

#include "platform/sim/machine/SimMachine.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {

// What one scripted run of a tool does.
struct SimToolOutcome {
    enum class Kind { exit, launchFailure, hang };
    Kind kind = Kind::exit;
    int status = 0;         // exit: the exit status
    std::string error;      // launchFailure: the error text
    int runsForSeconds = 0; // exit: how long the tool runs before it exits
    bool scripted = false;  // taken from the tool's script (not the machine's default)
};

// The command-line tools of the simulated MacBook, kept in "tools.json": per tool path a queue of scripted
// outcomes, one taken per run; a tool without a script exits 0 when the machine has it and fails to launch
// otherwise. Every run is recorded in "tool-runs.log" as its path and arguments, and its pid and path are known to
// the workspace while the machine lives.
class SimToolsDevice {
public:
    static constexpr std::string_view document = "tools";
    static constexpr std::string_view runsLog = "tool-runs";
    static constexpr const char* kMissingToolError = "No such file or directory";

    explicit SimToolsDevice(std::shared_ptr<SimMachine> machine) : machine_(std::move(machine)) {}

    // --- Inputs ---
    // Appends outcomes to the tool's queue.
    SimStatus script(const std::string& path, const std::vector<SimToolOutcome>& outcomes);
    // Empties the tool's queue (all tools when path is empty).
    SimStatus clearScripts(const std::string& path);

    // --- Observables ---
    std::vector<std::string> runs() const;
    std::vector<std::string> describe() const;

    // --- The back end's side ---
    // Records the run, takes its outcome and, when it launches, gives it a fresh pid (> 0). knownElsewhere: the
    // tool exists even though the machine does not list it (a handler stands for it).
    SimToolOutcome beginRun(const std::string& path, const std::vector<std::string>& arguments, bool knownElsewhere,
                            int& pid);
    // Whether the simulated machine has a tool at this path (when nothing is scripted for it).
    static bool machineHasTool(const std::string& path);

private:
    std::shared_ptr<SimMachine> machine_;
};

} // namespace tavrin
