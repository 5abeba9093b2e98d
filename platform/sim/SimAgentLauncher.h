#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::sim {

// What the simulated service manager and agent launcher know, kept in the state directory ("agent.state") so that a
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
    // Code signature: flags of an ad-hoc signed build, or no signing information at all.
    bool adhoc = false;
    bool signatureAvailable = true;
    // Agent-control tool: "normal", "garbled" (invalid UTF-8) or "empty" print output; missing (cannot be started).
    std::string printOutput = "normal";
    bool launchctlMissing = false;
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
// behaviour of "/bin/launchctl" kickstart and print. Every operation locks the state file, so the application, its
// worker and tavrin-sim may use one state directory at once.
class SimAgentLauncher {
public:
    // stateDir is the simulated machine's state directory (absolute).
    explicit SimAgentLauncher(std::filesystem::path stateDir);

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

    // "/bin/launchctl" with arguments ("kickstart <target>", "print <target>"); none when the tool is missing.
    std::optional<SimLaunchctlResult> launchctl(const std::vector<std::string>& arguments);

    // "gui/<uid>/<label>".
    static std::string serviceTarget(const std::string& label);
    // Where the application bundle carries its agent definitions.
    static std::filesystem::path definitionPath(const std::filesystem::path& bundle, const std::string& plistName);
    // The program path of a definition ("BundleProgram", relative to the bundle); empty when unusable.
    static std::filesystem::path programPath(const std::filesystem::path& bundle, const std::string& plistName);
    static std::string labelOf(const std::filesystem::path& bundle, const std::string& plistName);

    const std::filesystem::path& stateDir() const { return stateDir_; }

    // Whether the recorded process is alive and still the one started (a zombie counts as gone).
    static bool isAlive(int pid, unsigned long long startTime);
    static unsigned long long processStartTime(int pid);

private:
    std::filesystem::path stateFile() const { return stateDir_ / "agent.state"; }
    std::filesystem::path lockFile() const { return stateDir_ / "agent.lock"; }

    std::filesystem::path stateDir_;
};

} // namespace tavrin::sim
