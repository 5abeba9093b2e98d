#pragma once

#include "core/CrashLoopGuard.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::RelaunchHistoryStore {

inline constexpr const char* fileName = "relaunch-history";

// "relaunch-history" in the support directory.
std::filesystem::path defaultURL();

// The times in the file, in file order; empty when the file is missing, unreadable or not UTF-8. Lines that are not
// finite numbers are skipped.
std::vector<RelaunchTime> load(const std::filesystem::path& file);

// The watchdog's load: as load, but entries later than now (a clock that ran ahead, or a planted file) are dropped,
// since they would never age out and would refuse every relaunch; a file over the read cap is taken as empty. In
// either case the file is rewritten with what was kept, and the repair is logged.
std::vector<RelaunchTime> loadCurrent(const std::filesystem::path& file, RelaunchTime now);

// Writes the history atomically; a failure is logged as "relaunch history: save failed: {error}".
void save(const std::vector<RelaunchTime>& history, const std::filesystem::path& file);

// The file's text: one entry per line, no trailing line feed.
std::string format(const std::vector<RelaunchTime>& history);
std::vector<RelaunchTime> parse(std::string_view text);

// Shortest decimal text that reads back to the same double, in fixed notation, always with a fraction ("12.0").
std::string formatSeconds(double seconds);

} // namespace tavrin::RelaunchHistoryStore
