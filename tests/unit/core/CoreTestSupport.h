#pragma once

#include "fakes/FreshProcess.h"
#include "fakes/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tavrin::testing {

inline void writeBytes(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whether the whole of text matches the POSIX extended regular expression pattern; the text of each group goes to
// groups. POSIX rather than <regex>, whose automaton GCC 12 reports as maybe-uninitialized under the sanitizers.
inline bool fullMatch(const std::string& text, const std::string& pattern, std::vector<std::string>* groups = nullptr) {
    regex_t re{};
    if (::regcomp(&re, pattern.c_str(), REG_EXTENDED) != 0) {
        return false;
    }
    std::vector<regmatch_t> match(re.re_nsub + 1);
    // Leftmost-longest: a match spanning the whole text is found whenever there is one.
    const bool whole = ::regexec(&re, text.c_str(), match.size(), match.data(), 0) == 0 && match[0].rm_so == 0 &&
                       static_cast<std::size_t>(match[0].rm_eo) == text.size();
    ::regfree(&re);
    if (whole && groups != nullptr) {
        groups->clear();
        for (std::size_t i = 1; i < match.size(); ++i) {
            groups->push_back(match[i].rm_so < 0
                                  ? std::string()
                                  : text.substr(static_cast<std::size_t>(match[i].rm_so),
                                                static_cast<std::size_t>(match[i].rm_eo - match[i].rm_so)));
        }
    }
    return whole;
}

// A child process, killed and reaped when it goes out of scope. stdinFd and stdoutFd, when given, become its
// standard input and output.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& argv, int stdinFd = -1, int stdoutFd = -1) {
        std::vector<char*> args;
        for (const auto& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        if (stdinFd >= 0) {
            ::posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);
        }
        if (stdoutFd >= 0) {
            ::posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
        }
        if (::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) {
            pid_ = -1;
        }
        ::posix_spawn_file_actions_destroy(&actions);
    }
    ~ChildProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            wait();
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Reaps the child; returns its wait status.
    int wait() {
        int status = 0;
        if (pid_ > 0) {
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        return status;
    }

private:
    pid_t pid_ = -1;
};

// Points the support directory at a temporary data directory; it is resolved once per process, so the case runs in
// a fresh one (inFreshProcess).
inline void useDataHome(const std::filesystem::path& dataHome) {
    ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
}

} // namespace tavrin::testing
