#include "Tavrin/leases/RunningProcess.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavrin {
namespace {

// The exit status of a child that ran check.
template <class Check> int inChild(Check check) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(RunningProcess, NamesOursAndAnotherUsersAndNothingForAPidThatIsGone) {
    EXPECT_EQ(runningProcessName(::getpid()), std::filesystem::read_symlink("/proc/self/exe").filename().string());

    const pid_t gone = ::fork();
    if (gone == 0) {
        ::_exit(0);
    }
    ::waitpid(gone, nullptr, 0);
    EXPECT_EQ(runningProcessName(gone), std::nullopt);

    // Another user's process runs, though its name may not be readable: as nobody, look at this process.
    const pid_t self = ::getpid();
    if (::geteuid() == 0) {
        EXPECT_EQ(inChild([self] { return ::setuid(65534) == 0 && runningProcessName(self).has_value(); }), 0);
    } else {
        struct stat init {};
        if (::stat("/proc/1", &init) != 0 || init.st_uid == ::getuid()) {
            GTEST_SKIP() << "no process of another user to look at";
        }
        EXPECT_TRUE(runningProcessName(1).has_value());
    }
}

} // namespace
} // namespace tavrin
