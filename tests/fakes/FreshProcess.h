#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tavrin::testing {

// For behaviour that is resolved once per process (the support directory, the diagnostic log): runs the current case
// again, alone, in a new process of this test program. Returns true in that new process, where the case's body goes
// on; in the case's own process it returns false once the new one has ended, and fails the case with its output unless
// it passed. Call it first in the body: what comes before runs twice.
inline bool inFreshProcess() {
    constexpr const char* kMarker = "TAVRIN_TEST_FRESH_PROCESS_CASE";
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(info->test_suite_name()) + "." + info->name();
    if (const char* marked = std::getenv(kMarker); marked != nullptr && name == marked) {
        return true;
    }

    std::vector<std::string> args{"/proc/self/exe", "--gtest_filter=" + name, "--gtest_repeat=1", "--gtest_shuffle=0"};
    std::vector<std::string> envs{std::string(kMarker) + "=" + name};
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, kMarker, std::strlen(kMarker)) != 0) {
            envs.emplace_back(*e);
        }
    }
    std::vector<char*> argv;
    std::vector<char*> envp;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    for (auto& e : envs) {
        envp.push_back(e.data());
    }
    argv.push_back(nullptr);
    envp.push_back(nullptr);

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t n; spawned == 0 && ((n = ::read(out[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR));) {
        output.append(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    ::close(out[0]);
    if (spawned != 0) {
        ADD_FAILURE() << "could not start a fresh process: " << std::strerror(spawned);
        return false;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "in a fresh process:\n" << output;
    return false;
}

} // namespace tavrin::testing
