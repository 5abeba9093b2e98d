#include "core/PidFile.h"
#include "core/AppSupport.h"

#include "unit/core/CoreTestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrin {
namespace {

using testing::ChildProcess;
using testing::TempDir;

struct ParseCase {
    const char* name;
    std::string text;
    std::optional<PidFileRecord> expected;
};

TEST(CorePidFileParse, Table) {
    const ParseCase cases[] = {
        {"digits only", "812", PidFileRecord{812, ""}},
        {"padded pid and path", "  812 \n  /Applications/Tavrin.app/Contents/MacOS/Tavrin  \n",
         PidFileRecord{812, "/Applications/Tavrin.app/Contents/MacOS/Tavrin"}},
        {"plus sign", "+812\n/x/Tavrin", PidFileRecord{812, "/x/Tavrin"}},
        {"leading zeros", "0812\n/x", PidFileRecord{812, "/x"}},
        {"int32 max", "2147483647", PidFileRecord{2147483647, ""}},
        {"pid line then empty path", "812\n", PidFileRecord{812, ""}},
        {"inner lines kept", "812\n\n /a\nb\n \n", PidFileRecord{812, "/a\nb"}},
        {"unicode spaces trimmed", "\u00A0812\u2028\n\u3000/p\u2029", PidFileRecord{812, "/p"}},
        {"tab and CR trimmed", "\t812\r\n/p\r", PidFileRecord{812, "/p"}},
        {"zero", "0\n/x/Tavrin", std::nullopt},
        {"negative", "-5\n/x/Tavrin", std::nullopt},
        {"minus zero", "-0", std::nullopt},
        {"trailing letters", "812abc\n/x/Tavrin", std::nullopt},
        {"inner space", "8 12", std::nullopt},
        {"one above int32 max", "2147483648\n/x/Tavrin", std::nullopt},
        {"far out of range", "99999999999999999999", std::nullopt},
        {"below int32 min", "-2147483649", std::nullopt},
        {"sign only", "+\n/x", std::nullopt},
        {"two signs", "+-5", std::nullopt},
        {"double plus", "++5", std::nullopt},
        {"decimal point", "812.0", std::nullopt},
        {"hex", "0x32c", std::nullopt},
        {"empty text", "", std::nullopt},
        {"blank first line", "   \n/x/Tavrin", std::nullopt},
        {"line feed then path", "\n/x/Tavrin", std::nullopt},
        {"non-ASCII digits", "\u0668\u0661\u0662", std::nullopt},
        {"invalid UTF-8 in pid line", "812\xFF\n/x", std::nullopt},
        {"invalid UTF-8 in path", "812\n/x/\xC3(Tavrin", std::nullopt},
        {"truncated sequence at end", "812\n/x/\xE2\x82", std::nullopt},
        {"NUL in pid line", std::string("812\0", 4), std::nullopt},
        {"binary",
         std::string("\x7f"
                     "ELF\x02\x01\x01\0\0\0",
                     10),
         std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PidFile::parse(c.text), c.expected) << c.name;
    }
}

TEST(CorePidFileParse, RecordEquality) {
    EXPECT_EQ((PidFileRecord{5, "/a"}), (PidFileRecord{5, "/a"}));
    EXPECT_NE((PidFileRecord{5, "/a"}), (PidFileRecord{6, "/a"}));
    EXPECT_NE((PidFileRecord{5, "/a"}), (PidFileRecord{5, "/b"}));
}

TEST(CorePidFileStorage, WriteThenReadRoundTripsWithoutTemporaryFiles) {
    TempDir dir;
    const auto file = dir / "tavrin.pid";
    PidFile::writeAt(file, 4242, "/Applications/Tavrin.app/Contents/MacOS/Tavrin");
    EXPECT_EQ(testing::readBytes(file), "4242\n/Applications/Tavrin.app/Contents/MacOS/Tavrin");
    EXPECT_EQ(PidFile::readAt(file), (PidFileRecord{4242, "/Applications/Tavrin.app/Contents/MacOS/Tavrin"}));

    PidFile::writeAt(file, 7, "");
    EXPECT_EQ(testing::readBytes(file), "7\n");
    EXPECT_EQ(PidFile::readAt(file), (PidFileRecord{7, ""}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "temporary file left behind";

    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0644 & ~mask);
}

TEST(CorePidFileStorage, PathThatIsNotUtf8IsWrittenReadably) {
    TempDir dir;
    const auto file = dir / "tavrin.pid";
    PidFile::writeAt(file, 5, "/opt/Ren\xE9/Tavrin");
    EXPECT_EQ(PidFile::readAt(file), (PidFileRecord{5, "/opt/Ren\xEF\xBF\xBD/Tavrin"}));
}

TEST(CorePidFileStorage, BadFilesReadAsNone) {
    TempDir dir;
    const auto file = dir / "tavrin.pid";
    EXPECT_EQ(PidFile::readAt(file), std::nullopt) << "missing";
    const std::pair<const char*, std::string> contents[] = {
        {"empty", ""},
        {"garbage", "hello world\n/x"},
        {"binary", std::string("\0\x01\x02\xff\xfe", 5)},
        {"latin-1 path", "812\n/Users/Ren\xE9/Tavrin"},
        {"huge", std::string(1 << 20, '1')},
    };
    for (const auto& [name, bytes] : contents) {
        testing::writeBytes(file, bytes);
        EXPECT_EQ(PidFile::readAt(file), std::nullopt) << name;
    }

    // A directory or a FIFO in the file's place reads as none instead of failing or blocking.
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    EXPECT_EQ(PidFile::readAt(file), std::nullopt) << "directory";
    std::filesystem::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    EXPECT_EQ(PidFile::readAt(file), std::nullopt) << "fifo";
}

// A pid file over the read limit still names its pid, so a dead instance's file leads to recovery; its path is not
// trusted, so a live instance is recognised by its executable's name alone.
TEST(CorePidFileStorage, OversizedFileYieldsItsPidLineOnly) {
    TempDir dir;
    const auto file = dir / "tavrin.pid";
    testing::writeBytes(file, "812\n/x/Tavrin" + std::string(70 * 1024, 'x'));
    EXPECT_EQ(PidFile::readTextAt(file), "812");
    EXPECT_EQ(PidFile::readAt(file), (PidFileRecord{812, ""}));
    testing::writeBytes(file, "812\n" + std::string(64 * 1024 - 4, 'x')); // exactly at the limit: read whole
    EXPECT_EQ(PidFile::readAt(file), (PidFileRecord{812, std::string(64 * 1024 - 4, 'x')}));
}

TEST(CorePidFileStorage, RemoveIsQuietWithOrWithoutFile) {
    TempDir dir;
    const auto file = dir / "tavrin.pid";
    PidFile::removeAt(file);
    PidFile::writeAt(file, 1, "/x");
    PidFile::removeAt(file);
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(CorePidFileStorage, FailedWriteKeepsThePreviousFile) {
    TempDir dir;
    const auto file = dir / "tavrin.pid";
    PidFile::writeAt(file, 10, "/old");
    PidFile::writeAt(dir / "missing" / "tavrin.pid", 11, "/new"); // unwritable: no such directory
    EXPECT_EQ(PidFile::readAt(file), (PidFileRecord{10, "/old"}));
}

TEST(CorePidFilePublic, UsesTheSupportDirectory) {
    if (!testing::inFreshProcess()) { // the support directory is resolved once per process
        return;
    }
    TempDir dataHome;
    testing::useDataHome(dataHome.path());
    EXPECT_EQ(PidFile::url(), dataHome / "Tavrin" / "tavrin.pid");
    EXPECT_EQ(PidFile::read(), std::nullopt);
    PidFile::write(99, "/p/Tavrin");
    EXPECT_EQ(PidFile::read(), (PidFileRecord{99, "/p/Tavrin"}));
    PidFile::remove();
    EXPECT_FALSE(std::filesystem::exists(PidFile::url()));
}

std::string ownExecutable() {
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

TEST(CorePidFileLiveness, OwnProcessOnlyWithItsExactPath) {
    const auto pid = static_cast<std::int32_t>(::getpid());
    const std::string self = ownExecutable();
    std::string oneOff = self;
    oneOff.back() = oneOff.back() == 'x' ? 'y' : 'x';
    struct Case {
        const char* name;
        PidFileRecord record;
        bool live;
    } cases[] = {
        {"exact path", {pid, self}, true},
        {"path differs by one character", {pid, oneOff}, false},
        {"path with a trailing slash", {pid, self + "/"}, false},
        {"recycled pid running another program", {pid, "/Applications/Tavrin.app/Contents/MacOS/Tavrin"}, false},
        {"empty path, executable not named Tavrin", {pid, ""}, false},
        {"pid 1 with our path", {1, self}, false},
        {"pid beyond any process", {2147483647, self}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PidFile::isLiveTavrin(c.record), c.live) << c.name;
    }
}

TEST(CorePidFileLiveness, EmptyPathNeedsAnExecutableNamedSlashTavrin) {
    TempDir dir;
    for (const char* name : {"Tavrin", "XTavrin"}) {
        std::filesystem::copy_file("/bin/sleep", dir / name);
    }
    ChildProcess tavrin({(dir / "Tavrin").string(), "30"});
    ChildProcess lookalike({(dir / "XTavrin").string(), "30"});
    ASSERT_GT(tavrin.pid(), 0);
    ASSERT_GT(lookalike.pid(), 0);
    EXPECT_TRUE(PidFile::isLiveTavrin({tavrin.pid(), ""}));
    EXPECT_TRUE(PidFile::isLiveTavrin({tavrin.pid(), (dir / "Tavrin").string()}));
    EXPECT_FALSE(PidFile::isLiveTavrin({lookalike.pid(), ""}));

    const pid_t gone = tavrin.pid();
    ::kill(gone, SIGKILL);
    tavrin.wait();
    EXPECT_FALSE(PidFile::isLiveTavrin({gone, ""})) << "exited process";
}

TEST(CorePidFileLiveness, StillLiveAfterItsExecutableWasReplaced) {
    TempDir dir;
    const auto exe = dir / "Tavrin";
    std::filesystem::copy_file("/bin/sleep", exe);
    ChildProcess app({exe.string(), "30"});
    ASSERT_GT(app.pid(), 0);
    std::filesystem::remove(exe); // as an update in place does
    EXPECT_TRUE(PidFile::isLiveTavrin({app.pid(), exe.string()}));
    testing::writeBytes(exe, "new version");
    EXPECT_TRUE(PidFile::isLiveTavrin({app.pid(), exe.string()}));
    EXPECT_TRUE(PidFile::isLiveTavrin({app.pid(), ""}));
}

TEST(CorePidFileLiveness, WrittenRecordOfAnAppInANonUtf8FolderIsLive) {
    TempDir dir;
    const auto folder = dir / "Ren\xE9";
    std::filesystem::create_directory(folder);
    std::filesystem::copy_file("/bin/sleep", folder / "Tavrin");
    ChildProcess app({(folder / "Tavrin").string(), "30"});
    ASSERT_GT(app.pid(), 0);
    PidFile::writeAt(dir / "tavrin.pid", app.pid(), (folder / "Tavrin").string());
    const auto record = PidFile::readAt(dir / "tavrin.pid");
    ASSERT_TRUE(record.has_value());
    EXPECT_TRUE(PidFile::isLiveTavrin(*record));
}

TEST(CorePidFileLiveness, ProcessOfAnotherUserIsNotLive) {
    if (::geteuid() == 0) {
        // Root may signal everyone; the path check still keeps init from counting as Tavrin.
        EXPECT_FALSE(PidFile::isLiveTavrin({1, ""}));
        GTEST_SKIP() << "signal 0 is never refused to root";
    }
    ASSERT_NE(::kill(1, 0), 0);
    EXPECT_FALSE(PidFile::isLiveTavrin({1, ""}));
    EXPECT_FALSE(PidFile::isLiveTavrin({1, "/sbin/init"}));
}

} // namespace
} // namespace tavrin
