#pragma once

#include "unit/sim/SimTestDir.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tavrin::testing {

// The whole content of a file; empty when it cannot be read.
inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Starts the build tree's tavrin-sim on dir's state directory, its standard output and error going to the files
// outPath and errPath so that no pipe can fill up. Returns the child's pid; the caller waits for it.
inline pid_t spawnTavrinSim(const SimTestDir& dir, const std::vector<std::string>& args, const std::string& outPath,
                            const std::string& errPath) {
    const char* build = std::getenv("TAVRIN_BUILD_DIR");
    const std::string tool = std::string(build != nullptr ? build : ".") + "/bin/tavrin-sim";
    std::vector<char*> argv{const_cast<char*>(tool.c_str())};
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("TAVRIN_SIM_DIR", dir.state().c_str(), 1);
        ::dup2(::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        ::dup2(::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        ::execv(tool.c_str(), argv.data());
        ::_exit(127);
    }
    return pid;
}

// What a run of tavrin-sim did.
struct TavrinSimRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the build tree's tavrin-sim on dir's state directory and waits for it, calling idle() meanwhile (an
// in-process application's event loop turns there, so that it can answer). Killed after 30 s.
inline TavrinSimRun runTavrinSim(const SimTestDir& dir, const std::vector<std::string>& args,
                                 const std::function<void()>& idle) {
    const std::string outPath = dir.root() + "/tavrin-sim.out";
    const std::string errPath = dir.root() + "/tavrin-sim.err";
    const pid_t pid = spawnTavrinSim(dir, args, outPath, errPath);
    int status = 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (::waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > limit) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        idle();
    }
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(outPath), slurp(errPath)};
}

} // namespace tavrin::testing
