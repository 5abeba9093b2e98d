// Cost of one diagnostic log line: format, lock, rotate check, append, close; and of the report's tail.
#include "core/DiagnosticLogFiles.h"
#include "core/DiagnosticLogger.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::filesystem::path makeDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrin-bench-XXXXXX").string();
    // mkdtemp replaces the X characters in place with a unique suffix and creates the directory,
    // so it needs the string's writable buffer.
    return ::mkdtemp(pattern.data());
}

void BM_FormatLine(benchmark::State& state) {
    const auto now = std::chrono::system_clock::now();
    for (auto _ : state) {
        // Keeps the compiler from dropping the call because its result is unused.
        benchmark::DoNotOptimize(tavrin::DiagnosticLogFiles::formatLine(now, "watchdog: app exited cleanly"));
    }
}
BENCHMARK(BM_FormatLine);

// Through the logger's queue, as DiagnosticLog::log runs (minus the system log), rotations included.
void BM_LogAppend(benchmark::State& state) {
    const auto dir = makeDirectory();
    {
        // The logger lives in an inner block so that it is destroyed before the directory it
        // writes to is removed.
        tavrin::DiagnosticLogger logger([&] { return dir; }, nullptr, [] { return std::chrono::system_clock::now(); });
        const std::string message = "launch: recovery check found no stale pid file " + std::string(40, '.');
        for (auto _ : state) {
            logger.log(message);
        }
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LogAppend);

void BM_RecentTail(benchmark::State& state) {
    const auto dir = makeDirectory();
    const std::string line = "[2026-12-20T21:42:38.123Z] status: icon updated to armed\n";
    // Filling the log happens before the timed loop and is not measured. A line is 57 bytes, so
    // 8000 of them come to 456,000 bytes.
    for (int i = 0; i < 8000; ++i) {
        tavrin::DiagnosticLogFiles::appendLine(dir, line);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(tavrin::DiagnosticLogFiles::recentTail(dir, static_cast<std::size_t>(state.range(0))));
    }
    std::filesystem::remove_all(dir);
}
// The arguments are the tail sizes in bytes: 16384 asks for a small part of what was written,
// 600000 for more than all of it.
BENCHMARK(BM_RecentTail)->Arg(16384)->Arg(600000);

} // namespace

BENCHMARK_MAIN();
