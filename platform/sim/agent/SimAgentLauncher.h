#pragma once

#include "Tavrin/ports/ToolRunner.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {

class SimMachine;

// What the simulated service manager and agent launcher know, kept in the machine's "agent" document so that a
// registration outlives the application exactly as the platform's does. Also holds the injected faults.
struct SimAgentState {
    // Registration: the bundle whose definition file was registered, and its label.
    bool registered = false;
    std::string bundle;
    std::string label;
    // Login Items: an agent that needs the user's approval is registered but never runs.
    bool approvalRequired = false;
    // Reported instead of the real status when set.
    std::optional<int> statusOverride;
    // The next N registrations fail with registerError.
    int registerFailures = 0;
    std::string registerError = "Operation not permitted";
    // False: registrations and kickstarts are accepted but no process ever comes up.
    bool spawns = true;
    // Code signature: an ad-hoc signed build (what a build made on this machine is, so a fresh machine never starts a
    // watchdog unless asked to), or no signing information at all.
    bool adhoc = true;
    bool signatureAvailable = true;
    // Agent-control tool: "normal", "garbled" (invalid UTF-8) or "empty" print output. A tool that cannot be started
    // is scripted on the machine's tools ("tavrin-sim tool /bin/launchctl fail-launch").
    std::string printOutput = "normal";
    // The watchdog the launcher started, with its kernel start time so a reused pid is never taken for it.
    int watchdogPid = 0;
    unsigned long long watchdogStartTime = 0;
    int spawnCount = 0;
    std::string lastSpawnError;
};

// Result of an agent-control tool run, as launchctl reports it.
struct SimLaunchctlResult {
    int status = 0;
    std::string standardOutput;
};

// The simulated launchd for the per-user agent: the agent database, spawning the bundle's program detached, and the
// behaviour of "/bin/launchctl" kickstart and print. Every change holds the machine's state lock, so the application,
// its worker and tavrin-sim may use one state directory at once.
class SimAgentLauncher {
public:
    explicit SimAgentLauncher(std::shared_ptr<SimMachine> machine);

    // Reads the state; none with an error text when the file is unreadable or malformed.
    struct Loaded {
        std::optional<SimAgentState> state;
        std::string error;
    };
    Loaded load() const;
    // Read-modify-write under the lock. False with error when the state cannot be read or written.
    bool update(const std::function<void(SimAgentState&)>& change, std::string* error = nullptr);

    // The pid of the running watchdog the launcher started, or 0.
    int runningWatchdogPid() const;
    // Starts the registered bundle's program unless one runs or spawning is off. Caller holds the state.
    void spawnIfNeeded(SimAgentState& state);
    // Stops the recorded watchdog (SIGTERM, then SIGKILL after a grace period). True when none runs afterwards.
    bool stopWatchdog();

    // Ends everything of this machine for a test's clean-up: spawning is turned off, the watchdog is stopped, and
    // every other process of the user that runs the bundle's executables on this state directory (an application the
    // watchdog relaunched) is killed. Returns how many processes were ended.
    int teardown();
    // Processes of this user, other than the caller, whose environment names this state directory and whose
    // executable is one of the bundle's ("Tavrin", "TavrinWatchdog").
    std::vector<int> machineProcesses() const;

    // "/bin/launchctl" with arguments ("kickstart <target>", "print <target>").
    SimLaunchctlResult launchctl(const std::vector<std::string>& arguments);
    // The same as a handler of the simulated tool runner for "/bin/launchctl".
    static std::function<ToolExit(const ToolCommand&)> launchctlHandler(std::shared_ptr<SimMachine> machine);

    // Where the application bundle carries its agent definitions.
    static std::filesystem::path definitionPath(const std::filesystem::path& bundle, const std::string& plistName);
    // The program path of a definition ("BundleProgram", relative to the bundle); empty when unusable.
    static std::filesystem::path programPath(const std::filesystem::path& bundle, const std::string& plistName);
    static std::string labelOf(const std::filesystem::path& bundle, const std::string& plistName);
    // The status the service manager reports (SMAppService.Status) for a definition of bundle.
    static int serviceStatus(const SimAgentState& state, const std::filesystem::path& bundle,
                             const std::string& plistName);

    const std::shared_ptr<SimMachine>& machine() const { return machine_; }

    // Whether the recorded process is alive and still the one started (a zombie counts as gone).
    static bool isAlive(int pid, unsigned long long startTime);
    static unsigned long long processStartTime(int pid);

    static constexpr const char* documentName = "agent";

private:
    std::shared_ptr<SimMachine> machine_;
};

} // namespace tavrin
