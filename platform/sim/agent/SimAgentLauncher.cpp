#include "platform/sim/agent/SimAgentLauncher.h"

#include "core/BundleLocator.h"
#include "core/ServiceTarget.h"
#include "core/os/DetachedSpawn.h"
#include "core/os/ProcessInfo.h"
#include "platform/sim/machine/SimMachine.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tavrin {

namespace {

constexpr int kServiceNotFound = 113;

// The document's fields, each with its JSON type; a field of the wrong type makes the document corrupt.
QJsonObject toJson(const SimAgentState& s) {
    QJsonObject o;
    o["registered"] = s.registered;
    o["bundle"] = QString::fromStdString(s.bundle);
    o["label"] = QString::fromStdString(s.label);
    o["approvalRequired"] = s.approvalRequired;
    o["statusOverride"] = s.statusOverride ? QJsonValue(*s.statusOverride) : QJsonValue();
    o["registerFailures"] = s.registerFailures;
    o["registerError"] = QString::fromStdString(s.registerError);
    o["spawns"] = s.spawns;
    o["adhoc"] = s.adhoc;
    o["signatureAvailable"] = s.signatureAvailable;
    o["printOutput"] = QString::fromStdString(s.printOutput);
    o["watchdogPid"] = s.watchdogPid;
    o["watchdogStartTime"] = QString::number(s.watchdogStartTime);
    o["spawnCount"] = s.spawnCount;
    o["lastSpawnError"] = QString::fromStdString(s.lastSpawnError);
    return o;
}

bool fromJson(const QJsonObject& o, SimAgentState& s, std::string& error) {
    std::string bad;
    auto boolean = [&](const char* key, bool& field) {
        if (!o.contains(key)) {
            return;
        }
        if (!o[key].isBool()) {
            bad = key;
            return;
        }
        field = o[key].toBool();
    };
    auto text = [&](const char* key, std::string& field) {
        if (!o.contains(key)) {
            return;
        }
        if (!o[key].isString()) {
            bad = key;
            return;
        }
        field = o[key].toString().toStdString();
    };
    auto integer = [&](const char* key, int& field, int min) {
        if (!o.contains(key)) {
            return;
        }
        const QJsonValue v = o[key];
        const double d = v.toDouble(-1e300);
        if (!v.isDouble() || d != static_cast<double>(static_cast<long long>(d)) || d < min || d > INT32_MAX) {
            bad = key;
            return;
        }
        field = static_cast<int>(d);
    };
    boolean("registered", s.registered);
    text("bundle", s.bundle);
    text("label", s.label);
    boolean("approvalRequired", s.approvalRequired);
    if (o.contains("statusOverride") && !o["statusOverride"].isNull()) {
        int v = 0;
        integer("statusOverride", v, INT32_MIN);
        s.statusOverride = v;
    }
    integer("registerFailures", s.registerFailures, 0);
    text("registerError", s.registerError);
    boolean("spawns", s.spawns);
    boolean("adhoc", s.adhoc);
    boolean("signatureAvailable", s.signatureAvailable);
    text("printOutput", s.printOutput);
    if (s.printOutput != "normal" && s.printOutput != "garbled" && s.printOutput != "empty") {
        bad = "printOutput";
    }
    integer("watchdogPid", s.watchdogPid, 0);
    std::string start;
    text("watchdogStartTime", start);
    if (!start.empty()) {
        bool ok = false;
        s.watchdogStartTime = QString::fromStdString(start).toULongLong(&ok);
        if (!ok) {
            bad = "watchdogStartTime";
        }
    }
    integer("spawnCount", s.spawnCount, 0);
    text("lastSpawnError", s.lastSpawnError);
    if (!bad.empty()) {
        error = "agent.json is corrupt (" + bad + " has the wrong type or value); run 'tavrin-sim reset'";
        return false;
    }
    return true;
}

// Starts program detached (see os::spawnDetached) with the machine it belongs to, never the application's exit-at-once
// marker. Returns the pid, or 0 with error set.
int spawnDetached(const std::string& program, const std::string& stateDir, std::string& error) {
    std::vector<std::string> env = os::environmentWithout({"TAVRIN_WATCHDOG", "TAVRIN_PLATFORM", "TAVRIN_SIM_DIR"});
    env.push_back("TAVRIN_PLATFORM=sim");
    env.push_back("TAVRIN_SIM_DIR=" + stateDir);
    const os::DetachedSpawnResult spawned = os::spawnDetached(program, {}, env);
    if (spawned.error != 0) {
        error = std::strerror(spawned.error);
        return 0;
    }
    return static_cast<int>(spawned.pid);
}

std::string readFile(const std::filesystem::path& path, bool& exists) {
    std::ifstream in(path, std::ios::binary);
    exists = static_cast<bool>(in);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace

SimAgentLauncher::SimAgentLauncher(std::shared_ptr<SimMachine> machine) : machine_(std::move(machine)) {}

SimAgentLauncher::Loaded SimAgentLauncher::load() const {
    const SimDocument doc = machine_->read(documentName);
    if (!doc.ok()) {
        return {std::nullopt, doc.error};
    }
    SimAgentState state;
    std::string error;
    if (!fromJson(doc.object, state, error)) {
        return {std::nullopt, error};
    }
    return {state, {}};
}

bool SimAgentLauncher::update(const std::function<void(SimAgentState&)>& change, std::string* error) {
    std::string parseError;
    const SimStatus status = machine_->update(documentName, [&](QJsonObject& o) {
        SimAgentState state;
        if (!fromJson(o, state, parseError)) {
            return false;
        }
        change(state);
        const QJsonObject after = toJson(state);
        if (after == o) {
            return false;
        }
        o = after;
        return true;
    });
    const std::string failure = !status.ok ? status.error : parseError;
    if (!failure.empty() && error) {
        *error = failure;
    }
    return failure.empty();
}

unsigned long long SimAgentLauncher::processStartTime(int pid) {
    if (pid <= 0) {
        return 0;
    }
    bool exists = false;
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat", exists);
    const std::size_t close = stat.rfind(')');
    if (!exists || close == std::string::npos || close + 2 >= stat.size()) {
        return 0;
    }
    // After the command name: state (field 3) ... starttime (field 22).
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    std::string state;
    in >> state;
    if (state == "Z" || state == "X") {
        return 0;
    }
    for (int i = 4; i < 22 && (in >> field); ++i) {
    }
    unsigned long long start = 0;
    in >> start;
    return in ? start : 0;
}

bool SimAgentLauncher::isAlive(int pid, unsigned long long startTime) {
    return pid > 0 && startTime != 0 && processStartTime(pid) == startTime;
}

int SimAgentLauncher::runningWatchdogPid() const {
    const Loaded loaded = load();
    if (!loaded.state || !isAlive(loaded.state->watchdogPid, loaded.state->watchdogStartTime)) {
        return 0;
    }
    return loaded.state->watchdogPid;
}

std::filesystem::path SimAgentLauncher::definitionPath(const std::filesystem::path& bundle,
                                                       const std::string& plistName) {
    return bundle / "Contents" / "Library" / "LaunchAgents" / plistName;
}

namespace {
std::optional<std::string> definitionString(const std::filesystem::path& bundle, const std::string& plistName,
                                            std::string_view key) {
    bool exists = false;
    const std::string text = readFile(SimAgentLauncher::definitionPath(bundle, plistName), exists);
    if (!exists) {
        return std::nullopt;
    }
    return BundleLocator::plistString(text, key);
}
} // namespace

std::string SimAgentLauncher::labelOf(const std::filesystem::path& bundle, const std::string& plistName) {
    return definitionString(bundle, plistName, "Label").value_or("");
}

std::filesystem::path SimAgentLauncher::programPath(const std::filesystem::path& bundle, const std::string& plistName) {
    const std::optional<std::string> program = definitionString(bundle, plistName, "BundleProgram");
    if (!program || program->empty() || program->front() == '/') {
        return {};
    }
    // A definition may only name a program inside its own bundle.
    const std::filesystem::path relative = std::filesystem::path(*program).lexically_normal();
    for (const auto& part : relative) {
        if (part == "..") {
            return {};
        }
    }
    return bundle / relative;
}

int SimAgentLauncher::serviceStatus(const SimAgentState& s, const std::filesystem::path& bundle,
                                    const std::string& plistName) {
    if (s.statusOverride) {
        return *s.statusOverride;
    }
    if (s.registered) {
        return s.approvalRequired ? 2 : 1;
    }
    std::error_code ec;
    return std::filesystem::is_regular_file(definitionPath(bundle, plistName), ec) ? 0 : 3;
}

void SimAgentLauncher::spawnIfNeeded(SimAgentState& state) {
    if (!state.registered || state.approvalRequired || !state.spawns) {
        return;
    }
    if (isAlive(state.watchdogPid, state.watchdogStartTime)) {
        return;
    }
    state.watchdogPid = 0;
    state.watchdogStartTime = 0;
    const std::filesystem::path program = programPath(state.bundle, state.label + ".plist");
    if (program.empty() || ::access(program.c_str(), X_OK) != 0) {
        // An older copy of the bundle that is gone: launchd accepts the request and the spawn fails.
        state.lastSpawnError = "program not found: " + (program.empty() ? state.bundle : program.string());
        return;
    }
    std::string error;
    const int pid = spawnDetached(program.string(), machine_->directory(), error);
    if (pid <= 0) {
        state.lastSpawnError = error;
        return;
    }
    state.watchdogPid = pid;
    state.watchdogStartTime = processStartTime(pid);
    ++state.spawnCount;
    state.lastSpawnError.clear();
}

bool SimAgentLauncher::stopWatchdog() {
    const Loaded loaded = load();
    if (!loaded.state) {
        return false;
    }
    const int pid = loaded.state->watchdogPid;
    const unsigned long long start = loaded.state->watchdogStartTime;
    // The state lock is not held while waiting, so the rest of the machine goes on meanwhile.
    for (const int sig : {SIGTERM, SIGKILL}) {
        if (!isAlive(pid, start)) {
            break;
        }
        ::kill(pid, sig);
        for (int i = 0; i < 100 && isAlive(pid, start); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    if (isAlive(pid, start)) {
        return false;
    }
    return update([&](SimAgentState& state) {
        if (state.watchdogPid == pid && state.watchdogStartTime == start) {
            state.watchdogPid = 0;
            state.watchdogStartTime = 0;
        }
    });
}

std::vector<int> SimAgentLauncher::machineProcesses() const {
    std::vector<int> found;
    std::error_code ec;
    const std::filesystem::path wanted = std::filesystem::weakly_canonical(machine_->directory(), ec);
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const int pid = std::stoi(name);
        struct stat st {};
        if (pid == ::getpid() || ::stat(entry.path().c_str(), &st) != 0 || st.st_uid != ::getuid()) {
            continue;
        }
        std::error_code linkError;
        const std::string exe = std::filesystem::read_symlink(entry.path() / "exe", linkError).filename().string();
        if (exe != "Tavrin" && exe != "TavrinWatchdog") {
            continue;
        }
        const auto directory = os::environmentValue(pid, "TAVRIN_SIM_DIR");
        std::error_code pathError;
        if (directory && std::filesystem::weakly_canonical(*directory, pathError) == wanted) {
            found.push_back(pid);
        }
    }
    return found;
}

int SimAgentLauncher::teardown() {
    update([](SimAgentState& s) { s.spawns = false; });
    int ended = runningWatchdogPid() > 0 ? 1 : 0;
    stopWatchdog();
    for (const int pid : machineProcesses()) {
        const unsigned long long start = processStartTime(pid);
        if (::kill(pid, SIGKILL) == 0) {
            ++ended;
        }
        for (int i = 0; i < 100 && isAlive(pid, start); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return ended;
}

std::function<ToolExit(const ToolCommand&)> SimAgentLauncher::launchctlHandler(std::shared_ptr<SimMachine> machine) {
    return [launcher = SimAgentLauncher(std::move(machine))](const ToolCommand& command) mutable {
        const SimLaunchctlResult r = launcher.launchctl(command.arguments);
        return ToolExit{0, r.status, false, r.standardOutput};
    };
}

SimLaunchctlResult SimAgentLauncher::launchctl(const std::vector<std::string>& arguments) {
    if (arguments.size() != 2 || (arguments[0] != "kickstart" && arguments[0] != "print")) {
        return SimLaunchctlResult{64, {}};
    }
    const std::string& verb = arguments[0];
    const std::string& target = arguments[1];
    SimLaunchctlResult result;
    std::string error;
    const bool ok = update(
        [&](SimAgentState& state) {
            const bool known =
                state.registered && !state.approvalRequired && target == tavrin::serviceTarget(state.label);
            if (!known) {
                result.status = kServiceNotFound;
                return;
            }
            if (verb == "kickstart") {
                spawnIfNeeded(state);
                return;
            }
            const bool running = isAlive(state.watchdogPid, state.watchdogStartTime);
            std::ostringstream out;
            out << target << " = {\n"
                << "\tactive count = " << (running ? 1 : 0) << "\n"
                << "\tpath = " << definitionPath(state.bundle, state.label + ".plist").string() << "\n"
                << "\ttype = LaunchAgent\n"
                << "\tstate = " << (running ? "running" : "not running") << "\n\n"
                << "\tprogram = " << programPath(state.bundle, state.label + ".plist").string() << "\n"
                << "\tdomain = gui/" << ::getuid() << "\n"
                << "\truns = " << state.spawnCount << "\n";
            if (running) {
                out << "\tpid = " << state.watchdogPid << "\n";
            } else if (!state.lastSpawnError.empty()) {
                out << "\tlast exit code = 78: EX_CONFIG\n";
            }
            out << "}\n";
            result.standardOutput = out.str();
            if (state.printOutput == "empty") {
                result.standardOutput.clear();
            } else if (state.printOutput == "garbled") {
                // The same description with bytes that are not UTF-8.
                result.standardOutput.insert(0, "\xff\xfe\x80");
            }
        },
        &error);
    if (!ok) {
        return SimLaunchctlResult{kServiceNotFound, {}};
    }
    return result;
}

} // namespace tavrin
