#include "core/InstanceLock.h"
#include "fakes/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace tavrin {
namespace {

using State = InstanceLock::State;

// One holder at a time, even within one process (the lock belongs to the open file, not the process), until the
// holder goes; and a child started by the holder does not inherit it.
TEST(CoreInstanceLock, OneHolderAtATimeAndChildrenDoNotInheritIt) {
    testing::TempDir dir{"tavrin-lock"};
    std::optional<InstanceLock> first = InstanceLock::acquire(dir.path());
    ASSERT_EQ(first->state(), State::acquired) << first->error();
    EXPECT_EQ(InstanceLock::acquire(dir.path()).state(), State::heldElsewhere);

    const pid_t child = ::fork();
    if (child == 0) {
        ::execl("/bin/sleep", "sleep", "5", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Until its exec the child shares the descriptor; after it, close-on-exec has dropped it.
    for (int i = 0; i < 500; ++i) {
        std::error_code ec;
        if (std::filesystem::read_symlink("/proc/" + std::to_string(child) + "/exe", ec).filename() == "sleep") {
            break;
        }
        ::usleep(10'000);
    }
    first.reset();
    EXPECT_EQ(InstanceLock::acquire(dir.path()).state(), State::acquired);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

// Something else in the lock file's place, or a directory that is not ours, is reported and never followed.
TEST(CoreInstanceLock, ALinkOrADirectoryInItsPlaceIsUnavailableAndUntouched) {
    testing::TempDir dir{"tavrin-lock"};
    const auto file = dir.path() / InstanceLock::fileName;
    const auto target = dir.path() / "elsewhere";
    std::filesystem::create_symlink(target, file);
    InstanceLock viaLink = InstanceLock::acquire(dir.path());
    EXPECT_EQ(viaLink.state(), State::unavailable);
    EXPECT_NE(viaLink.error().find(file.string()), std::string::npos) << viaLink.error();
    EXPECT_FALSE(std::filesystem::exists(target)); // a dangling link's target is not created

    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    EXPECT_EQ(InstanceLock::acquire(dir.path()).state(), State::unavailable);

    std::filesystem::create_directory(dir.path() / "real");
    std::filesystem::create_directory_symlink(dir.path() / "real", dir.path() / "linked");
    EXPECT_EQ(InstanceLock::acquire(dir.path() / "linked").state(), State::unavailable);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "real" / InstanceLock::fileName));
}

} // namespace
} // namespace tavrin
