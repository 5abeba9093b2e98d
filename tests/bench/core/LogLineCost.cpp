// One diagnostic log line as the application writes it (DiagnosticLog::log: system log, format, lock, rotation check,
// one append) against a plain write of the same bytes to a file opened once with O_APPEND, interleaved line by line
// so that both meet the same load. Prints the median and the 90th percentile of each, and their ratio.
// Usage: tavrin_log_line_cost [lines=10000]
#include "core/DiagnosticLog.h"
#include "core/DiagnosticLogFiles.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

double nanosecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

} // namespace

int main(int argc, char** argv) {
    const int lines = argc > 1 ? std::atoi(argv[1]) : 10000;
    if (lines < 1) {
        std::fprintf(stderr, "usage: %s [lines]\n", argv[0]);
        return 2;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrin-log-cost-XXXXXX").string();
    const std::filesystem::path dir = ::mkdtemp(pattern.data());
    ::setenv("XDG_DATA_HOME", dir.c_str(), 1);

    const std::string message = "status: icon updated to armed (lid shut, on battery, 84%)";
    const std::string line =
        tavrin::DiagnosticLogFiles::formatLine(std::chrono::system_clock::now(), message); // the same bytes
    const int plain = ::open((dir / "plain.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (plain < 0) {
        return 1;
    }
    tavrin::DiagnosticLog::log("bench: first line, creates the support directory and opens the files");

    std::vector<double> logNs, plainNs;
    logNs.reserve(lines);
    plainNs.reserve(lines);
    for (int i = 0; i < lines; ++i) {
        auto t = std::chrono::steady_clock::now();
        if (::write(plain, line.data(), line.size()) < 0) {
            return 1;
        }
        plainNs.push_back(nanosecondsSince(t));
        t = std::chrono::steady_clock::now();
        tavrin::DiagnosticLog::log(message);
        logNs.push_back(nanosecondsSince(t));
    }
    ::close(plain);

    const double logMedian = percentile(logNs, 0.5), plainMedian = percentile(plainNs, 0.5);
    std::printf("%d lines of %zu bytes\n", lines, line.size());
    std::printf("DiagnosticLog::log   median %8.0f ns  p90 %8.0f ns\n", logMedian, percentile(logNs, 0.9));
    std::printf("plain O_APPEND write median %8.0f ns  p90 %8.0f ns\n", plainMedian, percentile(plainNs, 0.9));
    std::printf("ratio of medians: %.1f\n", logMedian / plainMedian);
    std::filesystem::remove_all(dir);
    return 0;
}
