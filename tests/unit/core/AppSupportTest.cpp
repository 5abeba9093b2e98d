/*
 * Checks where the support directory lies, that it ends up with mode 0700, and which directories
 * and files count as the user's own. The location comes from XDG_DATA_HOME and HOME, so tests set
 * the environment before asking. AppSupport::directory() keeps its first answer for the life of
 * the process, so the tests that call it run in a fresh one; the others pass explicit paths inside
 * a TempDir.
 */
#include "core/AppSupport.h"
#include "core/os/UserDataDirectory.h"

#include "unit/core/CoreTestSupport.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tavrin {
namespace {

using testing::TempDir;

// Permission bits including setuid, setgid and sticky, or 0 if stat fails. stat follows links, so
// a link yields its target's mode.
mode_t modeOf(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(CoreUserDataDirectory, FollowsXdgDataHomeOnlyWhenAbsolute) {
    ::setenv("HOME", "/home/someone", 1);
    // Value of XDG_DATA_HOME and the expected result. "~/share" counts as relative because no
    // shell expands the tilde.
    const std::pair<const char*, const char*> cases[] = {
        {"/data/xdg", "/data/xdg"},
        {"", "/home/someone/.local/share"},
        {"relative/share", "/home/someone/.local/share"},
        {"~/share", "/home/someone/.local/share"},
    };
    for (const auto& [xdg, expected] : cases) {
        ::setenv("XDG_DATA_HOME", xdg, 1);
        EXPECT_EQ(os::userDataDirectory(), std::filesystem::path(expected)) << xdg;
    }
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(os::userDataDirectory(), std::filesystem::path("/home/someone/.local/share"));
    ::unsetenv("HOME"); // falls back to the password database
    // The path depends on the account running the test, so just its form is checked.
    EXPECT_TRUE(os::userDataDirectory().is_absolute());
}

TEST(CoreAppSupportDirectory, CreatedWith0700AndResolvedOnce) {
    if (!testing::inFreshProcess()) {
        return;
    }
    TempDir dataHome;
    ::umask(022);
    // Neither a nor b exists yet, so directory() has to create the whole chain.
    testing::useDataHome(dataHome / "a" / "b");
    const auto dir = AppSupport::directory();
    EXPECT_EQ(dir, dataHome / "a" / "b" / "Tavrin");
    EXPECT_TRUE(std::filesystem::is_directory(dir));
    // With umask 022 a plain mkdir would leave 0755; 0700 shows the mode is restricted explicitly.
    EXPECT_EQ(modeOf(dir), 0700u);

    testing::useDataHome(dataHome / "elsewhere");
    EXPECT_EQ(AppSupport::directory(), dir) << "resolved once per process";
}

TEST(CoreAppSupportDirectory, ExistingDirectoryIsProtectedToo) {
    if (!testing::inFreshProcess()) {
        return;
    }
    TempDir dataHome;
    std::filesystem::create_directory(dataHome / "Tavrin");
    ::chmod((dataHome / "Tavrin").c_str(), 0755);
    testing::writeBytes(dataHome / "Tavrin" / "diagnostics.log", "kept\n");
    testing::useDataHome(dataHome.path());
    // An existing directory is tightened in place, and its contents must survive.
    EXPECT_EQ(AppSupport::directory(), dataHome / "Tavrin");
    EXPECT_EQ(modeOf(dataHome / "Tavrin"), 0700u);
    EXPECT_EQ(testing::readBytes(dataHome / "Tavrin" / "diagnostics.log"), "kept\n");
}

TEST(CoreAppSupportDirectory, ProtectDirectoryIgnoresFailures) {
    TempDir dir;
    std::filesystem::create_directory(dir / "d");
    ::chmod((dir / "d").c_str(), 0777);
    AppSupport::protectDirectory(dir / "d");
    EXPECT_EQ(modeOf(dir / "d"), 0700u);
    // For these calls the check is that they return: an exception would fail the test.
    AppSupport::protectDirectory(dir / "missing");
    AppSupport::prepareDirectory(dir / "file-in-the-way" / "Tavrin");
    testing::writeBytes(dir / "plain", "x");
    AppSupport::prepareDirectory(dir / "plain" / "Tavrin"); // parent is a file: nothing to create
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "plain"));
}

// A symbolic link in the support directory's place, or a directory another user owns, is not ours to protect or to
// write in: its target keeps its mode.
TEST(CoreAppSupportDirectory, SymlinkedOrForeignDirectoryIsRefused) {
    TempDir dir;
    std::filesystem::create_directory(dir / "elsewhere");
    ::chmod((dir / "elsewhere").c_str(), 0755);
    std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "Tavrin");
    AppSupport::prepareDirectory(dir / "Tavrin");
    // An unchanged 0755 means no chmod went through the link.
    EXPECT_EQ(modeOf(dir / "elsewhere"), 0755u);
    // One directory under two names: refused through the link, accepted directly, so the entry
    // itself is judged and not its target.
    EXPECT_FALSE(AppSupport::isOwnDirectory(dir / "Tavrin"));
    EXPECT_TRUE(AppSupport::isOwnDirectory(dir / "elsewhere"));

    // GTEST_SKIP leaves the test here; the checks above have already run.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a directory to another user needs root";
    }
    std::filesystem::create_directory(dir / "foreign");
    ::chmod((dir / "foreign").c_str(), 0755);
    ASSERT_EQ(::chown((dir / "foreign").c_str(), 65534, 65534), 0);
    // Root could change this mode, so an unchanged 0755 comes from the ownership check and not
    // from a failing chmod.
    AppSupport::protectDirectory(dir / "foreign");
    EXPECT_EQ(modeOf(dir / "foreign"), 0755u);
    EXPECT_FALSE(AppSupport::isOwnDirectory(dir / "foreign"));
}

TEST(CoreAppSupportDirectory, OwnFileIsARegularFileOfOursInItsPlace) {
    TempDir dir;
    std::ofstream(dir / "file") << "x";
    std::filesystem::create_symlink(dir / "file", dir / "link");
    // Owned by us with mode 0600, so its type alone can get it refused.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_TRUE(AppSupport::isOwnFile(dir / "file"));
    EXPECT_FALSE(AppSupport::isOwnFile(dir / "link"));
    EXPECT_FALSE(AppSupport::isOwnFile(dir / "fifo"));
    EXPECT_FALSE(AppSupport::isOwnFile(dir.path()));
    EXPECT_FALSE(AppSupport::isOwnFile(dir / "missing"));
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a file to another user needs root";
    }
    ASSERT_EQ(::chown((dir / "file").c_str(), 65534, 65534), 0);
    // Still the same regular file as above; the owner is all that changed.
    EXPECT_FALSE(AppSupport::isOwnFile(dir / "file"));
}

} // namespace
} // namespace tavrin
