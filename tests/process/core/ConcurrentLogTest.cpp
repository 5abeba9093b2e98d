#include "core/DiagnosticLogFiles.h"

#include "unit/core/CoreTestSupport.h"

#include <csignal>
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <memory>
#include <unistd.h>

namespace tavrin {
namespace {

using testing::ChildProcess;
using testing::TempDir;

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto end = text.find('\n', at);
        if (end == std::string::npos) {
            lines.push_back(text.substr(at) + "<no newline>");
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// The two writers' logs after both have written count lines, started together; the previous generation first.
struct TwoWriterRun {
    std::string previous;
    std::string current;
};

void runTwoWriters(TwoWriterRun& run, int count, int padding) {
    TempDir home;
    const std::string dataHome = (home / "share").string();
    ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    {
        // Both writers start together once both are up: a writer that came up only after the other had finished
        // would find its lines rotated away, and the lock would never have been contended.
        int ready[2];
        int start[2];
        ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(start, O_CLOEXEC), 0);
        const auto writer = [&](const char* tag) {
            return std::make_unique<ChildProcess>(
                std::vector<std::string>{TAVRIN_LOG_WRITER, tag, std::to_string(count), std::to_string(padding),
                                         "--after-start-signal"},
                start[0], ready[1]);
        };
        const auto a = writer("A");
        const auto b = writer("B");
        ::close(ready[1]);
        ::close(start[0]);
        ASSERT_GT(a->pid(), 0);
        ASSERT_GT(b->pid(), 0);
        char signals[2];
        std::size_t got = 0;
        while (got < sizeof signals) {
            const ssize_t n = ::read(ready[0], signals + got, sizeof signals - got);
            if (n <= 0 && !(n < 0 && errno == EINTR)) {
                break; // a writer that ended before signalling
            }
            got += n > 0 ? static_cast<std::size_t>(n) : 0;
        }
        ::close(ready[0]);
        ::close(start[1]); // the start signal
        ASSERT_EQ(got, sizeof signals);
        const int statusA = a->wait();
        const int statusB = b->wait();
        ASSERT_TRUE(WIFEXITED(statusA) && WEXITSTATUS(statusA) == 0);
        ASSERT_TRUE(WIFEXITED(statusB) && WEXITSTATUS(statusB) == 0);
    }
    const auto support = home / "share" / "Tavrin";
    run.previous = testing::readBytes(support / DiagnosticLogFiles::previousFileName);
    run.current = testing::readBytes(support / DiagnosticLogFiles::currentFileName);
}

TEST(CoreLogProcesses, TwoWritersAcrossRotationsKeepEveryLineWholeAndInOrder) {
    constexpr int count = 6000;
    constexpr int padding = 60;
    const std::string shape =
        R"(\[[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}Z\] writer ([AB]) line ([0-9]+) \.{60})";
    // A writer the scheduler let finish far ahead of the other has all its lines rotated away, which says nothing
    // about the lock: such a run is made again. A writer whose last lines the log loses never shows up either, so
    // only a few runs are made before that counts as the failure it is.
    TwoWriterRun run;
    std::map<std::string, std::vector<int>> seen;
    for (int attempt = 0; attempt < 5 && seen.size() < 2; ++attempt) {
        ASSERT_NO_FATAL_FAILURE(runTwoWriters(run, count, padding));
        seen.clear();
        for (const std::string& text : {run.previous, run.current}) {
            for (const auto& line : linesOf(text)) {
                std::vector<std::string> m;
                ASSERT_TRUE(testing::fullMatch(line, shape, &m)) << "fragment: " << line;
                seen[m[0]].push_back(std::stoi(m[1]));
            }
        }
    }

    // About 1.3 MB went through a 256 KiB log: it rotated several times, and each generation overshoots the
    // threshold by at most one line.
    const std::size_t maxLine = 120;
    EXPECT_GT(run.previous.size(), DiagnosticLogFiles::rotationThreshold);
    EXPECT_LE(run.previous.size(), DiagnosticLogFiles::rotationThreshold + maxLine);
    EXPECT_LE(run.current.size(), DiagnosticLogFiles::rotationThreshold + maxLine);

    // Rotation only ever drops the oldest generation, so each writer's surviving lines are its last ones, gap-free.
    for (const char* tag : {"A", "B"}) {
        const auto& numbers = seen[tag];
        ASSERT_FALSE(numbers.empty()) << tag;
        EXPECT_EQ(numbers.back(), count - 1) << tag;
        for (std::size_t i = 1; i < numbers.size(); ++i) {
            ASSERT_EQ(numbers[i], numbers[i - 1] + 1) << tag << " lost or reordered a line after " << numbers[i - 1];
        }
    }
}

TEST(CoreLogProcesses, LinesLoggedBeforeTheWriterIsKilledAreInTheFile) {
    TempDir home;
    const std::string dataHome = (home / "share").string();
    ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    {
        ChildProcess writer({TAVRIN_LOG_WRITER, "K", "50", "0", "kill"});
        ASSERT_GT(writer.pid(), 0);
        const int status = writer.wait();
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    }
    const auto lines = linesOf(testing::readBytes(home / "share" / "Tavrin" / DiagnosticLogFiles::currentFileName));
    ASSERT_EQ(lines.size(), 50u);
    EXPECT_NE(lines.back().find("writer K line 49 "), std::string::npos) << lines.back();
}

} // namespace
} // namespace tavrin
