#include "platform/sim/SimAgentLauncher.h"

#include "core/BundleLocator.h"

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

namespace tavrin::sim {

namespace {

constexpr int kServiceNotFound = 113;

// Holds the state file's lock for one read-modify-write; the descriptor is never inherited by a program we start.
class StateLock {
public:
    explicit StateLock(const std::filesystem::path& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~StateLock() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

std::optional<int> parseInt(const std::string& s) {
    if (s.empty() || s.size() > 11) {
        return std::nullopt;
    }
    std::size_t i = (s[0] == '-') ? 1 : 0;
    if (i == s.size()) {
        return std::nullopt;
    }
    long long v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') {
            return std::nullopt;
        }
        v = v * 10 + (s[i] - '0');
    }
    v = s[0] == '-' ? -v : v;
    if (v < INT32_MIN || v > INT32_MAX) {
        return std::nullopt;
    }
    return static_cast<int>(v);
}

std::optional<bool> parseBool(const std::string& s) {
    if (s == "1") {
        return true;
    }
    if (s == "0") {
        return false;
    }
    return std::nullopt;
}

// Values are single-line text; a newline in one would break the format, so it is never written.
std::string oneLine(std::string s) {
    for (char& c : s) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return s;
}

std::string serialize(const SimAgentState& s) {
    std::ostringstream out;
    out << "registered " << (s.registered ? 1 : 0) << "\n";
    out << "bundle " << oneLine(s.bundle) << "\n";
    out << "label " << oneLine(s.label) << "\n";
    out << "approvalRequired " << (s.approvalRequired ? 1 : 0) << "\n";
    out << "statusOverride " << (s.statusOverride ? std::to_string(*s.statusOverride) : "none") << "\n";
    out << "registerFailures " << s.registerFailures << "\n";
    out << "registerError " << oneLine(s.registerError) << "\n";
    out << "spawns " << (s.spawns ? 1 : 0) << "\n";
    out << "adhoc " << (s.adhoc ? 1 : 0) << "\n";
    out << "signatureAvailable " << (s.signatureAvailable ? 1 : 0) << "\n";
    out << "printOutput " << s.printOutput << "\n";
    out << "launchctlMissing " << (s.launchctlMissing ? 1 : 0) << "\n";
    out << "watchdogPid " << s.watchdogPid << "\n";
    out << "watchdogStartTime " << s.watchdogStartTime << "\n";
    out << "spawnCount " << s.spawnCount << "\n";
    out << "lastSpawnError " << oneLine(s.lastSpawnError) << "\n";
    return out.str();
}

bool parse(const std::string& text, SimAgentState& s, std::string& error) {
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (line.empty()) {
            continue;
        }
        const std::size_t sp = line.find(' ');
        const std::string key = line.substr(0, sp);
        const std::string value = sp == std::string::npos ? std::string() : line.substr(sp + 1);
        bool ok = true;
        auto setBool = [&](bool& field) {
            const auto b = parseBool(value);
            ok = b.has_value();
            field = b.value_or(field);
        };
        auto setInt = [&](int& field) {
            const auto v = parseInt(value);
            ok = v.has_value();
            field = v.value_or(field);
        };
        if (key == "registered") {
            setBool(s.registered);
        } else if (key == "bundle") {
            s.bundle = value;
        } else if (key == "label") {
            s.label = value;
        } else if (key == "approvalRequired") {
            setBool(s.approvalRequired);
        } else if (key == "statusOverride") {
            if (value == "none") {
                s.statusOverride.reset();
            } else {
                const auto v = parseInt(value);
                ok = v.has_value();
                s.statusOverride = v;
            }
        } else if (key == "registerFailures") {
            setInt(s.registerFailures);
            ok = ok && s.registerFailures >= 0;
        } else if (key == "registerError") {
            s.registerError = value;
        } else if (key == "spawns") {
            setBool(s.spawns);
        } else if (key == "adhoc") {
            setBool(s.adhoc);
        } else if (key == "signatureAvailable") {
            setBool(s.signatureAvailable);
        } else if (key == "printOutput") {
            ok = value == "normal" || value == "garbled" || value == "empty";
            s.printOutput = value;
        } else if (key == "launchctlMissing") {
            setBool(s.launchctlMissing);
        } else if (key == "watchdogPid") {
            setInt(s.watchdogPid);
            ok = ok && s.watchdogPid >= 0;
        } else if (key == "watchdogStartTime") {
            try {
                std::size_t used = 0;
                s.watchdogStartTime = std::stoull(value, &used);
                ok = used == value.size();
            } catch (...) {
                ok = false;
            }
        } else if (key == "spawnCount") {
            setInt(s.spawnCount);
        } else if (key == "lastSpawnError") {
            s.lastSpawnError = value;
        }
        // Unknown keys are skipped so an older tool can read a newer file.
        if (!ok) {
            error = "line " + std::to_string(lineNo) + " (" + key + ") has a bad value";
            return false;
        }
    }
    return true;
}

bool writeAtomically(const std::filesystem::path& path, const std::string& text) {
    const std::filesystem::path tmp = path.string() + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ::close(fd);
            ::unlink(tmp.c_str());
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    ::fsync(fd);
    ::close(fd);
    return ::rename(tmp.c_str(), path.c_str()) == 0;
}

// Starts program detached: a grandchild in its own session that init adopts, with the null device for its standard
// streams. Everything is prepared before fork; the intermediate child only calls posix_spawn, write and _exit, which
// is what a multi-threaded parent may do after fork. Returns the pid, or 0 with error set.
int spawnDetached(const std::string& program, const std::filesystem::path& stateDir, std::string& error) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const std::string_view v(*e);
        // The agent's process gets the machine it belongs to, never the application's exit-at-once marker.
        if (v.starts_with("TAVRIN_WATCHDOG=") || v.starts_with("TAVRIN_PLATFORM=") ||
            v.starts_with("TAVRIN_SIM_DIR=")) {
            continue;
        }
        env.emplace_back(v);
    }
    env.push_back("TAVRIN_PLATFORM=sim");
    env.push_back("TAVRIN_SIM_DIR=" + stateDir.string());
    std::vector<char*> envp;
    for (std::string& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::string path = program;
    char* argv[] = {path.data(), nullptr};

    posix_spawnattr_t attr;
    ::posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP) {
            sigaddset(&defaults, sig);
        }
    }
    ::posix_spawnattr_setsigmask(&attr, &none);
    ::posix_spawnattr_setsigdefault(&attr, &defaults);
    ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    ::posix_spawn_file_actions_addchdir_np(&actions, "/");

    int fds[2];
    int pid = 0;
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
    } else {
        const pid_t intermediate = ::fork();
        if (intermediate < 0) {
            error = std::strerror(errno);
        } else if (intermediate == 0) {
            ::close(fds[0]);
            pid_t child = 0;
            const int rc = ::posix_spawn(&child, argv[0], &actions, &attr, argv, envp.data());
            const int message[2] = {rc, static_cast<int>(child)};
            [[maybe_unused]] const ssize_t n = ::write(fds[1], message, sizeof message);
            ::_exit(0);
        } else {
            ::close(fds[1]);
            int message[2] = {0, 0};
            ssize_t n = 0;
            do {
                n = ::read(fds[0], message, sizeof message);
            } while (n < 0 && errno == EINTR);
            ::close(fds[0]);
            int status = 0;
            while (::waitpid(intermediate, &status, 0) < 0 && errno == EINTR) {
            }
            if (n != static_cast<ssize_t>(sizeof message)) {
                error = "launcher child failed";
            } else if (message[0] != 0) {
                error = std::strerror(message[0]);
            } else {
                pid = message[1];
            }
        }
        if (pid == 0 && intermediate < 0) {
            ::close(fds[0]);
            ::close(fds[1]);
        }
    }
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attr);
    return pid;
}

std::string readFile(const std::filesystem::path& path, bool& exists) {
    std::ifstream in(path, std::ios::binary);
    exists = static_cast<bool>(in);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace

SimAgentLauncher::SimAgentLauncher(std::filesystem::path stateDir) : stateDir_(std::move(stateDir)) {}

SimAgentLauncher::Loaded SimAgentLauncher::load() const {
    bool exists = false;
    const std::string text = readFile(stateFile(), exists);
    SimAgentState state;
    if (!exists) {
        return {state, {}};
    }
    std::string error;
    if (!parse(text, state, error)) {
        return {std::nullopt, "simulated agent state " + stateFile().string() + " is corrupt: " + error};
    }
    return {state, {}};
}

bool SimAgentLauncher::update(const std::function<void(SimAgentState&)>& change, std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(stateDir_, ec);
    StateLock lock(lockFile());
    if (!lock.held()) {
        if (error) {
            *error = "cannot lock " + lockFile().string() + ": " + std::strerror(errno);
        }
        return false;
    }
    Loaded loaded = load();
    if (!loaded.state) {
        if (error) {
            *error = loaded.error;
        }
        return false;
    }
    const std::string before = serialize(*loaded.state);
    change(*loaded.state);
    const std::string after = serialize(*loaded.state);
    if (after != before && !writeAtomically(stateFile(), after)) {
        if (error) {
            *error = "cannot write " + stateFile().string() + ": " + std::strerror(errno);
        }
        return false;
    }
    return true;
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

std::string SimAgentLauncher::serviceTarget(const std::string& label) {
    return "gui/" + std::to_string(::getuid()) + "/" + label;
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
    const int pid = spawnDetached(program.string(), stateDir_, error);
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
    bool stopped = true;
    update([&](SimAgentState& state) {
        const int pid = state.watchdogPid;
        const unsigned long long start = state.watchdogStartTime;
        if (isAlive(pid, start)) {
            ::kill(pid, SIGTERM);
            for (int i = 0; i < 100 && isAlive(pid, start); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (isAlive(pid, start)) {
                ::kill(pid, SIGKILL);
                for (int i = 0; i < 100 && isAlive(pid, start); ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            }
        }
        stopped = !isAlive(pid, start);
        if (stopped) {
            state.watchdogPid = 0;
            state.watchdogStartTime = 0;
        }
    });
    return stopped;
}

std::optional<SimLaunchctlResult> SimAgentLauncher::launchctl(const std::vector<std::string>& arguments) {
    if (load().state.value_or(SimAgentState{}).launchctlMissing) {
        return std::nullopt;
    }
    if (arguments.size() != 2 || (arguments[0] != "kickstart" && arguments[0] != "print")) {
        return SimLaunchctlResult{64, {}};
    }
    const std::string& verb = arguments[0];
    const std::string& target = arguments[1];
    SimLaunchctlResult result;
    std::string error;
    const bool ok = update(
        [&](SimAgentState& state) {
            const bool known = state.registered && !state.approvalRequired && target == serviceTarget(state.label);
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

} // namespace tavrin::sim
