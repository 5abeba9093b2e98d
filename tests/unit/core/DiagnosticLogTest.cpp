/*
 * Checks the diagnostic log from text formatting up to its public entry points. DiagnosticLogFiles
 * formats lines, appends one at a time and reads the tail; DiagnosticLogAppender keeps the files
 * open between lines; DiagnosticLogger adds the time stamp and passes messages to a system log
 * callback; DiagnosticLog works in the per-process support directory and so needs a fresh process.
 * Most tests arrange a directory by hand, append, and compare the bytes on disk. Throughout, a
 * line that cannot be written is dropped without an error.
 */
#include "core/DiagnosticLog.h"
#include "core/AppSupport.h"
#include "core/DiagnosticLogAppender.h"
#include "core/DiagnosticLogFiles.h"
#include "core/DiagnosticLogger.h"

#include "unit/core/CoreTestSupport.h"

#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrin {
namespace {

using namespace std::chrono;
using testing::readBytes;
using testing::TempDir;
using testing::writeBytes;

namespace files = DiagnosticLogFiles;

// 2026-12-20T21:42:38.123Z
const system_clock::time_point fixedTime = system_clock::time_point{seconds{1797802958}} + milliseconds{123};

TEST(CoreDiagnosticLogLine, Format) {
    // The time 1 ms before the epoch must round down to the previous second: cutting toward zero
    // would give second 0 with a negative fraction.
    const std::pair<system_clock::time_point, const char*> stamps[] = {
        {fixedTime, "2026-12-20T21:42:38.123Z"},
        {fixedTime + microseconds{999}, "2026-12-20T21:42:38.123Z"}, // truncated, not rounded
        {system_clock::time_point{}, "1970-01-01T00:00:00.000Z"},
        {system_clock::time_point{milliseconds{-1}}, "1969-12-31T23:59:59.999Z"},
        {system_clock::time_point{seconds{951782400}}, "2000-02-29T00:00:00.000Z"},
    };
    for (const auto& [time, text] : stamps) {
        EXPECT_EQ(files::formatTimestamp(time), text);
    }

    // Messages are copied as they are, line breaks and percent signs included, up to the first
    // NUL. That cut also takes the final newline: "cut\0here" ends right after "cut". The explicit
    // lengths keep the NUL inside the std::string.
    const std::pair<std::string, std::string> lines[] = {
        {"launch: ready", "[2026-12-20T21:42:38.123Z] launch: ready\n"},
        {"", "[2026-12-20T21:42:38.123Z] \n"},
        {"two\nwords", "[2026-12-20T21:42:38.123Z] two\nwords\n"},
        {std::string("cut\0here", 8), "[2026-12-20T21:42:38.123Z] cut"},
        {std::string("\0", 1), "[2026-12-20T21:42:38.123Z] "},
        {"caf\xC3\xA9 %s %n", "[2026-12-20T21:42:38.123Z] caf\xC3\xA9 %s %n\n"},
    };
    for (const auto& [message, line] : lines) {
        EXPECT_EQ(files::formatLine(fixedTime, message), line);
    }
}

TEST(CoreDiagnosticLogAppend, CreatesLogAndLockAndAppends) {
    TempDir dir;
    files::appendLine(dir.path(), "one\n");
    files::appendLine(dir.path(), "two\n");
    EXPECT_EQ(readBytes(dir / files::currentFileName), "one\ntwo\n");
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / files::lockFileName));
    // The lock file carries no data; it exists to be locked.
    EXPECT_EQ(std::filesystem::file_size(dir / files::lockFileName), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir / files::previousFileName));
}

TEST(CoreDiagnosticLogAppend, RotatesOnlyAboveThreshold) {
    // The size before the append decides. A log of exactly the threshold still takes the line and
    // grows past it, so rotation falls to the next append.
    struct Case {
        std::uintmax_t size;
        bool rotates;
    } cases[] = {
        {files::rotationThreshold - 1, false}, {files::rotationThreshold, false}, {files::rotationThreshold + 1, true}};
    for (const auto& c : cases) {
        TempDir dir;
        const std::string existing(c.size, 'a');
        writeBytes(dir / files::currentFileName, existing);
        writeBytes(dir / files::previousFileName, "older generation\n");
        files::appendLine(dir.path(), "next\n");
        if (c.rotates) {
            // Rotation replaces the older generation, so a single previous file is kept.
            EXPECT_EQ(readBytes(dir / files::previousFileName), existing) << c.size;
            EXPECT_EQ(readBytes(dir / files::currentFileName), "next\n") << c.size;
        } else {
            EXPECT_EQ(readBytes(dir / files::previousFileName), "older generation\n") << c.size;
            EXPECT_EQ(readBytes(dir / files::currentFileName), existing + "next\n") << c.size;
        }
    }
}

TEST(CoreDiagnosticLogAppend, WithoutLockFileAppendsUnlockedAndDoesNotRotate) {
    TempDir dir;
    std::filesystem::create_directory(dir / files::lockFileName); // cannot be opened for writing
    // Large enough to rotate if the lock were held. Rotation needs the lock because two processes
    // doing it at once could move a nearly new log over the generation just saved.
    const std::string existing(files::rotationThreshold + 100, 'a');
    writeBytes(dir / files::currentFileName, existing);
    files::appendLine(dir.path(), "still written\n");
    EXPECT_EQ(readBytes(dir / files::currentFileName), existing + "still written\n");
    EXPECT_FALSE(std::filesystem::exists(dir / files::previousFileName));
}

TEST(CoreDiagnosticLogAppend, MissingDirectoryDropsTheLineQuietly) {
    TempDir dir;
    // appendLine does not create the directory it is given.
    files::appendLine(dir / "absent", "lost\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "absent"));
}

TEST(CoreDiagnosticLogAppend, FifosInPlaceOfTheFilesNeitherBlockNorBreakTheTail) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / files::lockFileName).c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / files::currentFileName).c_str(), 0600), 0);
    // A plain open of a FIFO for writing waits until there is a reader, so a failure here would
    // show as a hang.
    files::appendLine(dir.path(), "dropped\n");
    writeBytes(dir / files::previousFileName, "old\n");
    // The FIFO in the current log's place is passed over, and the previous generation is still
    // returned.
    EXPECT_EQ(files::recentTail(dir.path(), 100), "old\n");
}

// Symbolic links in the files' places are never followed: a linked log does not receive our lines, a dangling lock
// does not create its target (the line is then appended unlocked), and a linked directory is refused as a whole.
TEST(CoreDiagnosticLogAppend, SymbolicLinksAreNotFollowed) {
    TempDir dir;
    writeBytes(dir / "target.log", "someone else's\n");
    // The log lives one level down, so link targets next to it are clearly outside the support
    // directory.
    std::filesystem::create_directory(dir / "support");
    std::filesystem::create_symlink(dir / "target.log", dir / "support" / files::currentFileName);
    files::appendLine(dir / "support", "dropped\n");
    EXPECT_EQ(readBytes(dir / "target.log"), "someone else's\n");

    std::filesystem::remove(dir / "support" / files::currentFileName);
    // Removing a missing name is not an error, so this holds whether or not the dropped line left
    // a lock file behind.
    std::filesystem::remove(dir / "support" / files::lockFileName);
    // An ordinary creating open would follow this link and make the missing target.
    std::filesystem::create_symlink(dir / "created-by-the-lock", dir / "support" / files::lockFileName);
    files::appendLine(dir / "support", "unlocked\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "created-by-the-lock"));
    EXPECT_EQ(readBytes(dir / "support" / files::currentFileName), "unlocked\n");

    std::filesystem::create_directory(dir / "real");
    std::filesystem::create_directory_symlink(dir / "real", dir / "linked");
    files::appendLine(dir / "linked", "refused\n");
    // Empty means that neither a log nor a lock file was made through the linked directory.
    EXPECT_TRUE(std::filesystem::is_empty(dir / "real"));
}

// One appender keeps its files open between lines; whatever happened to the files in between, the second line goes
// where the name points (or nowhere), never into a file that lost the name, never through a link.
TEST(CoreDiagnosticLogAppend, AKeptOpenLogFollowsTheNameAcrossOutsideChanges) {
    // `change` runs between two appends by the same appender. `current` and `previous` are the
    // bytes expected afterwards; for `previous`, none means the file must not exist.
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& support)> change;
        std::optional<std::string> current; // none: not a regular file
        std::optional<std::string> previous;
    };
    // Exactly the threshold, so together with the 4 bytes of "one\n" the log lies above it and the
    // second append must rotate.
    const std::string grown(files::rotationThreshold, 'g');
    const Case cases[] = {
        {"nothing", [](const auto&) {}, "one\ntwo\n", std::nullopt},
        {"rotated by another process",
         [](const auto& d) { std::filesystem::rename(d / files::currentFileName, d / files::previousFileName); },
         "two\n", "one\n"},
        {"grown past the threshold by another process",
         [&](const auto& d) {
             // Written through a separate descriptor, so the appender has to look at the file's
             // real size; a count of its own bytes would miss this growth.
             const int fd = ::open((d / files::currentFileName).c_str(), O_WRONLY | O_APPEND);
             ASSERT_EQ(::write(fd, grown.data(), grown.size()), static_cast<ssize_t>(grown.size()));
             ::close(fd);
         },
         "two\n", "one\n" + grown},
        {"removed", [](const auto& d) { std::filesystem::remove(d / files::currentFileName); }, "two\n", std::nullopt},
        {"replaced by another file",
         [](const auto& d) {
             writeBytes(d / "new.log", "new\n");
             // rename swaps in a different file under the same name. The appender's open
             // descriptor then refers to a file without a name, and a line written there would be
             // lost.
             std::filesystem::rename(d / "new.log", d / files::currentFileName);
         },
         "new\ntwo\n", std::nullopt},
        {"replaced by a link",
         [](const auto& d) {
             std::filesystem::remove(d / files::currentFileName);
             // The target is a regular file outside the support directory; its content is compared
             // after each case.
             std::filesystem::create_symlink(d.parent_path() / "target.log", d / files::currentFileName);
         },
         std::nullopt, std::nullopt},
        {"replaced by a FIFO",
         [](const auto& d) {
             std::filesystem::remove(d / files::currentFileName);
             ASSERT_EQ(::mkfifo((d / files::currentFileName).c_str(), 0600), 0);
         },
         std::nullopt, std::nullopt},
        {"lock file removed", [](const auto& d) { std::filesystem::remove(d / files::lockFileName); }, "one\ntwo\n",
         std::nullopt},
        {"directory removed and made again",
         [](const auto& d) {
             // The path is the same but the directory is a new one. Descriptors from before still
             // accept writes into deleted files, so both the log and the lock must be opened
             // again.
             std::filesystem::remove_all(d);
             std::filesystem::create_directory(d);
         },
         "two\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto support = dir / "support";
        writeBytes(dir / "target.log", "someone else's\n");
        std::filesystem::create_directory(support);
        DiagnosticLogAppender appender(support);
        // Opens the files and puts "one\n" in place, which gives the change something to act on.
        appender.append("one\n");
        c.change(support);
        appender.append("two\n");
        const auto current = support / files::currentFileName;
        if (c.current) {
            EXPECT_EQ(readBytes(current), *c.current);
        } else {
            // symlink_status looks at the link itself. Following it would find target.log, a
            // regular file, and fail the case.
            EXPECT_FALSE(std::filesystem::is_regular_file(std::filesystem::symlink_status(current)));
        }
        if (c.previous) {
            EXPECT_EQ(readBytes(support / files::previousFileName), *c.previous);
        } else {
            EXPECT_FALSE(std::filesystem::exists(support / files::previousFileName));
        }
        // Holds for the cases that deleted the lock file as well, so the second append must have
        // made it again.
        EXPECT_TRUE(std::filesystem::is_regular_file(support / files::lockFileName));
        EXPECT_EQ(readBytes(dir / "target.log"), "someone else's\n");
    }
}

TEST(CoreDiagnosticLogAppend, AKeptOpenLogWhoseDirectoryWentDropsLinesQuietly) {
    TempDir dir;
    std::filesystem::create_directory(dir / "support");
    DiagnosticLogAppender appender(dir / "support");
    appender.append("one\n");
    std::filesystem::remove_all(dir / "support");
    // The kept descriptors may still be writable although their files are gone. The line must
    // vanish without an exception and without bringing the directory back.
    appender.append("two\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "support"));
}

// The previous and current files are read as one text, and maxBytes limits the two together.
struct TailCase {
    const char* name;
    std::optional<std::string> previous; // none: file absent
    std::optional<std::string> current;
    std::size_t maxBytes;
    std::string expected;
};

TEST(CoreDiagnosticLogTail, Table) {
    // U+FFFD in UTF-8, which stands in for bytes that do not form a valid character.
    const std::string replacementChar = "\xEF\xBF\xBD";
    // 100 bytes in two lines, far below the limit it is used with.
    const std::string hundred = std::string(49, 'x') + "\n" + std::string(49, 'y') + "\n";
    // A log shorter than maxBytes comes back whole; otherwise the last maxBytes are taken and the
    // text up to the first newline is dropped as a partial line. With 15 bytes and a limit of 12
    // the window is "a\nbbbb\ncccc\n", which leaves "bbbb\ncccc\n". A log of exactly maxBytes is
    // treated the same way, so "ab\ncd\n" loses "ab". Without a newline the window is kept. In the
    // multi-byte case the 4-byte window begins with the last byte of the first character, which
    // becomes one replacement character.
    const TailCase cases[] = {
        {"no files", std::nullopt, std::nullopt, 16384, "(no log file)"},
        {"both empty", "", "", 16384, "(no log file)"},
        {"short log returned whole", std::nullopt, hundred, 16384, hundred},
        {"previous generation first", "old\n", "new\n", 100, "old\nnew\n"},
        {"only the previous generation", "old\n", std::nullopt, 100, "old\n"},
        {"window starts after its first newline", std::nullopt, "aaaa\nbbbb\ncccc\n", 12, "bbbb\ncccc\n"},
        {"window spans both files", "aaaa\nbbbb\n", "cccc\n", 8, "cccc\n"},
        {"exactly maxBytes drops the first line", std::nullopt, "ab\ncd\n", 6, "cd\n"},
        {"exactly maxBytes with no newline kept whole", std::nullopt, "abcdef", 6, "abcdef"},
        {"no newline in the window", std::nullopt, "line one\nabcdefghij", 5, "fghij"},
        {"zero bytes of a non-empty log", std::nullopt, "abc\n", 0, ""},
        {"zero bytes with no files", std::nullopt, std::nullopt, 0, "(no log file)"},
        {"window starts inside a multi-byte character", std::nullopt, "\xE2\x82\xAC\xE2\x82\xAC", 4,
         replacementChar + "\xE2\x82\xAC"},
        {"invalid bytes replaced", std::nullopt,
         "a\xFF"
         "b",
         16, "a" + replacementChar + "b"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // An absent file and an empty one are set up differently but read alike: with no bytes in
        // either generation the answer is "(no log file)". A limit of 0 on a log with content
        // gives empty text instead.
        if (c.previous) {
            writeBytes(dir / files::previousFileName, *c.previous);
        }
        if (c.current) {
            writeBytes(dir / files::currentFileName, *c.current);
        }
        EXPECT_EQ(files::recentTail(dir.path(), c.maxBytes), c.expected) << c.name;
    }
}

TEST(CoreDiagnosticLogger, WritesLinesAndEmitsEachToTheSystemLogFirst) {
    TempDir dir;
    std::vector<std::string> systemLines;
    // Starts as true so that the final check also fails if the callback is never called. Each call
    // overwrites it, so the result speaks for the last line.
    bool fileHadLineWhenEmitted = true;
    // The logger takes three callables: the directory, the system log and the clock. The fixed
    // clock makes the stamps predictable.
    DiagnosticLogger logger([&] { return dir.path(); },
                            [&](std::string_view m) {
                                systemLines.emplace_back(m);
                                fileHadLineWhenEmitted =
                                    readBytes(dir / files::currentFileName).find(m) != std::string::npos;
                            },
                            [] { return fixedTime; });
    logger.log("watchdog: started (pid 12)");
    logger.log("two\nlines");
    // A lone \xE9 byte is not valid UTF-8. It is replaced before the message goes out, so the file
    // and the system log show the same text.
    logger.log("path /Users/Ren\xE9");
    // log returns only after the line is in the file.
    EXPECT_EQ(readBytes(dir / files::currentFileName), "[2026-12-20T21:42:38.123Z] watchdog: started (pid 12)\n"
                                                       "[2026-12-20T21:42:38.123Z] two\nlines\n"
                                                       "[2026-12-20T21:42:38.123Z] path /Users/Ren\uFFFD\n");
    EXPECT_EQ(systemLines,
              (std::vector<std::string>{"watchdog: started (pid 12)", "two\nlines", "path /Users/Ren\uFFFD"}));
    EXPECT_FALSE(fileHadLineWhenEmitted);
    // The log is far smaller than the limit, so the tail equals the whole file.
    EXPECT_EQ(logger.recentTail(16384), readBytes(dir / files::currentFileName));
}

TEST(CoreDiagnosticLogger, UnwritableDirectoryStillReachesTheSystemLog) {
    TempDir dir;
    // A plain file where the support directory should be: nothing can be created inside it, even by root.
    writeBytes(dir / "Tavrin", "not a directory");
    int systemLines = 0;
    DiagnosticLogger logger([&] { return dir / "Tavrin"; }, [&](std::string_view) { ++systemLines; },
                            [] { return fixedTime; });
    logger.log("launch: started");
    // The system log gets the message even though the file cannot be written.
    EXPECT_EQ(systemLines, 1);
    // A log that cannot be opened reads the same as one that does not exist.
    EXPECT_EQ(logger.recentTail(16384), "(no log file)");
    EXPECT_EQ(readBytes(dir / "Tavrin"), "not a directory");
}

TEST(CoreDiagnosticLogger, ManyThreadsEachLineWhole) {
    TempDir dir;
    // The system log callback may be null; lines then go to the file alone.
    DiagnosticLogger logger([&] { return dir.path(); }, nullptr, [] { return fixedTime; });
    std::vector<std::thread> threads;
    constexpr int perThread = 200;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                logger.log("thread " + std::to_string(t) + " line " + std::to_string(i));
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    // Read after the joins, when all 4 x 200 = 800 calls have returned and their lines must be in
    // the file.
    const std::string text = readBytes(dir / files::currentFileName);
    const std::string line = R"(\[2026-12-20T21:42:38\.123Z\] thread [0-3] line [0-9]+)";
    std::size_t count = 0;
    // `at` moves to the start of the next line, and the loop header counts the line just checked.
    for (std::size_t at = 0; at < text.size(); ++count) {
        const auto end = text.find('\n', at);
        // Has to stop the test: npos + 1 wraps to 0, and the loop would start over without end.
        ASSERT_NE(end, std::string::npos);
        // A line torn or mixed with another thread's would not match the pattern as a whole.
        EXPECT_TRUE(testing::fullMatch(text.substr(at, end - at), line)) << text.substr(at, end - at);
        at = end + 1;
    }
    // Whole lines alone would not reveal a lost one, so the total is checked too.
    EXPECT_EQ(count, 4u * perThread);
}

TEST(CoreDiagnosticLogPublic, FirstLogCreatesProtectedDirectoryAndFiles) {
    if (!testing::inFreshProcess()) {
        return;
    }
    TempDir dataHome;
    testing::useDataHome(dataHome / "fresh" / "share"); // intermediate folders do not exist yet
    // Nothing is prepared beforehand: the first log call has to create the directories, the lock
    // and the log.
    DiagnosticLog::log("launch: first line");
    const auto support = dataHome / "fresh" / "share" / "Tavrin";
    struct stat st {};
    ASSERT_EQ(::stat(support.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // The file names are spelled out here instead of taken from the constants, so a changed name
    // on disk is noticed.
    EXPECT_TRUE(std::filesystem::exists(support / "diagnostics.lock"));
    const std::string text = readBytes(support / "diagnostics.log");
    // The public entry point stamps lines with the real time, so the test can check just the form
    // of the stamp.
    EXPECT_TRUE(testing::fullMatch(
        text, R"(\[[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}Z\] launch: first line)"
              "\n"))
        << text;
    EXPECT_EQ(DiagnosticLog::recentTail(DiagnosticLog::reportTailBytes), text);
}

TEST(CoreDiagnosticLogPublic, UnusableSupportDirectoryDegradesSilently) {
    if (!testing::inFreshProcess()) {
        return;
    }
    TempDir dataHome;
    testing::useDataHome(dataHome.path());
    // Put in place before the first log call, because the support directory is resolved once per
    // process.
    writeBytes(dataHome / "Tavrin", "x");
    // The call must return normally although its directory cannot be created.
    DiagnosticLog::log("launch: nowhere to write");
    EXPECT_EQ(DiagnosticLog::recentTail(100), "(no log file)");
    EXPECT_EQ(readBytes(dataHome / "Tavrin"), "x");
}

} // namespace
} // namespace tavrin
