/*
 * Keeps relaunch times as text, one number of seconds since the epoch per line. Loading caps the
 * file size, requires valid UTF-8 for the whole file, then parses line by line and skips lines
 * that are not numbers. loadCurrent also repairs the file through save, which formats the history
 * and replaces the file atomically.
 */
#include "core/RelaunchHistoryStore.h"

#include "core/AppSupport.h"
#include "core/DecimalText.h"
#include "core/DiagnosticLog.h"
#include "core/FileIO.h"
#include "core/Utf8.h"

#include <cmath>

namespace tavrin::RelaunchHistoryStore {

namespace {

// The watchdog saves at most a handful of entries; a file this large is not one of ours.
constexpr std::size_t maxFileBytes = 1024 * 1024;

std::optional<double> parseSeconds(std::string_view text) {
    // A leading plus is dropped, so "+5" reads as "5"; "+-5" is refused here, as stripping it
    // would leave a valid "-5".
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    // Finite only: a NaN entry would never age out and would block relaunches for ever.
    return DecimalText::parse(text);
}

} // namespace

std::filesystem::path defaultURL() {
    return AppSupport::directory() / fileName;
}

std::string formatSeconds(double seconds) {
    std::string out = DecimalText::formatFixed(seconds);
    // A whole number gains a fraction, "12" becoming "12.0"; the finite check keeps the suffix off
    // infinities and NaN.
    if (std::isfinite(seconds) && out.find('.') == std::string::npos) {
        out += ".0";
    }
    return out;
}

std::string format(const std::vector<RelaunchTime>& history) {
    std::string text;
    for (std::size_t i = 0; i < history.size(); ++i) {
        if (i > 0) {
            text += '\n';
        }
        text += formatSeconds(history[i].time_since_epoch().count());
    }
    return text;
}

std::vector<RelaunchTime> parse(std::string_view text) {
    std::vector<RelaunchTime> history;
    while (!text.empty()) {
        const auto newline = text.find('\n');
        const std::string_view line = text.substr(0, newline);
        // The last line has no line feed, and npos + 1 would wrap to 0 and repeat the same text
        // for ever. "1.5\n2.0" yields "1.5", then "2.0", then empty text.
        text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
        if (const auto seconds = parseSeconds(line)) {
            history.emplace_back(std::chrono::duration<double>(*seconds));
        }
    }
    return history;
}

std::vector<RelaunchTime> load(const std::filesystem::path& file) {
    const auto text = FileIO::readRegularFile(file, maxFileBytes);
    if (!text || !Utf8::isValid(*text)) {
        return {};
    }
    return parse(*text);
}

std::vector<RelaunchTime> loadCurrent(const std::filesystem::path& file, RelaunchTime now) {
    bool tooLarge = false;
    const auto text = FileIO::readRegularFile(file, maxFileBytes, &tooLarge);
    // Tested before the missing-text case, because a file over the cap also comes back without
    // text and would otherwise never be replaced.
    if (tooLarge) {
        DiagnosticLog::log("relaunch history: file too large; starting an empty history");
        save({}, file);
        return {};
    }
    if (!text || !Utf8::isValid(*text)) {
        return {};
    }
    std::vector<RelaunchTime> history = parse(*text);
    // An entry equal to now stays: with now at 100, the entries 90, 100 and 130 become 90 and 100,
    // and one is reported.
    const auto future = std::erase_if(history, [now](RelaunchTime t) { return t > now; });
    if (future > 0) {
        DiagnosticLog::log("relaunch history: dropped " + std::to_string(future) + " entries later than now");
        save(history, file);
    }
    return history;
}

void save(const std::vector<RelaunchTime>& history, const std::filesystem::path& file) {
    const auto result = FileIO::writeAtomically(file, format(history));
    if (!result.ok) {
        DiagnosticLog::log("relaunch history: save failed: " + result.error);
    }
}

} // namespace tavrin::RelaunchHistoryStore
