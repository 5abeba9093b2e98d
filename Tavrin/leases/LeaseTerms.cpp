/*
 * Turns text into the durations, times of day and process ids that can end a lease, and turns
 * moments and spans back into short text. The three parsers share readNumber, which moves a cursor
 * past a run of digits, and quoted, which shows the offending input in a refusal; each sets either
 * value or refusal, never both. nextOccurrence then makes a concrete moment of a time of day.
 * Nothing is kept between calls, but local times depend on the process's time zone.
 */
#include "Tavrin/leases/LeaseTerms.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace tavrin::LeaseTerms {

namespace {

// A plain range test takes any char value, negative ones included, and ignores the locale, unlike
// std::isdigit.
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string quoted(std::string_view text) {
    // Long or strange input is cut, so a refusal stays one readable line.
    constexpr std::size_t kShown = 40;
    std::string shown;
    for (char c : text.substr(0, kShown)) {
        // Without the cast, bytes of non-ASCII text would be negative where char is signed and
        // would turn into question marks like control characters.
        shown.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c);
    }
    return "\"" + shown + (text.size() > kShown ? "…" : "") + "\"";
}

// Reads a run of digits at pos; none when there is none or it does not fit.
std::optional<std::int64_t> readNumber(std::string_view text, std::size_t& pos) {
    // Twelve digits times the largest unit, 86400, is below 8.7e16, so neither value here nor the
    // product in parseDuration can overflow 64 bits.
    constexpr int kMaxDigits = 12;
    const std::size_t start = pos;
    std::int64_t value = 0;
    while (pos < text.size() && isDigit(text[pos])) {
        if (pos - start >= kMaxDigits) {
            return std::nullopt;
        }
        value = value * 10 + (text[pos] - '0');
        ++pos;
    }
    if (pos == start) {
        return std::nullopt;
    }
    return value;
}

// Zero marks a character that is no unit; parseDuration also uses it when the text ends right
// after a number, so a bare "90" is refused.
std::int64_t unitSeconds(char unit) {
    switch (unit) {
    case 'd':
    case 'D':
        return 24 * 3600;
    case 'h':
    case 'H':
        return 3600;
    case 'm':
    case 'M':
        return 60;
    case 's':
    case 'S':
        return 1;
    default:
        return 0;
    }
}

// The unit is written the same for every n: "1 min", "2 min".
std::string plural(std::int64_t n, const char* unit) {
    return std::to_string(n) + " " + unit;
}

} // namespace

// Adds up number and unit pairs from left to right: "1h30m" gives 3600, then 1800 more, so 5400
// seconds. Spaces, signs and fractions are refused, since each pair must start with a digit.
Parsed<std::chrono::seconds> parseDuration(std::string_view text) {
    Parsed<std::chrono::seconds> out;
    if (text.empty()) {
        out.refusal = "no duration given (write it like 90m, 2h or 1h30m)";
        return out;
    }
    // Checked first only to give a clearer reason; readNumber would stop at the sign anyway.
    if (text.front() == '-') {
        out.refusal = "a duration cannot be negative: " + quoted(text);
        return out;
    }
    const std::string notADuration = quoted(text) + " is not a duration (write it like 90m, 2h or 1h30m)";
    std::int64_t total = 0;
    // Zero until the first unit is read, which lets any unit come first.
    std::int64_t lastUnit = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto number = readNumber(text, pos);
        if (!number) {
            out.refusal = notADuration;
            return out;
        }
        const std::int64_t unit = pos < text.size() ? unitSeconds(text[pos]) : 0;
        // Each unit once and the larger first, so "1h30m" reads as written and "30m1h" is taken for a slip.
        if (unit == 0 || (lastUnit != 0 && unit >= lastUnit)) {
            out.refusal = notADuration;
            return out;
        }
        ++pos;
        lastUnit = unit;
        total += *number * unit;
        // Checked after every pair, so total stays small before the next addition. "7d" is exactly
        // the limit and passes; "7d1s" does not.
        if (total > kMaxDuration.count()) {
            out.refusal = quoted(text) + " is longer than the 7 days a lease may last";
            return out;
        }
    }
    // Reached by input such as "0m" or "0h0m", which is well formed but would end at once.
    if (total == 0) {
        out.refusal = "a duration must be longer than zero: " + quoted(text);
        return out;
    }
    out.value = std::chrono::seconds(total);
    return out;
}

Parsed<ClockTime> parseClockTime(std::string_view text) {
    Parsed<ClockTime> out;
    const std::string refusal = quoted(text) + " is not a time of day (write it like 18:30, 24-hour)";
    // Seconds that are not given stay 0, so "18:30" means 18:30:00.
    int parts[3] = {0, 0, 0};
    int count = 0;
    std::size_t pos = 0;
    while (count < 3) {
        const std::size_t start = pos;
        const auto number = readNumber(text, pos);
        // The width is counted from the cursor because the number alone cannot tell "5" from "05":
        // "6:05" is accepted, "6:5" is not.
        const std::size_t digits = pos - start;
        // Hours take one or two digits, minutes and seconds exactly two.
        if (!number || digits > 2 || (count > 0 && digits != 2)) {
            out.refusal = refusal;
            return out;
        }
        parts[count++] = static_cast<int>(*number);
        if (pos == text.size()) {
            break;
        }
        if (text[pos] != ':') {
            out.refusal = refusal;
            return out;
        }
        ++pos;
    }
    // A count below two is a lone hour such as "18". Hours end at 23, so midnight is "0:00" and
    // "24:00" is refused.
    if (count < 2 || pos != text.size() || parts[0] > 23 || parts[1] > 59 || parts[2] > 59) {
        out.refusal = refusal;
        return out;
    }
    out.value = ClockTime{parts[0], parts[1], parts[2]};
    return out;
}

Parsed<int> parsePid(std::string_view text) {
    Parsed<int> out;
    std::size_t pos = 0;
    const auto number = readNumber(text, pos);
    // The range is tested on the 64-bit number, before the cast to int could change it.
    if (!number || pos != text.size() || *number > INT32_MAX) {
        out.refusal = quoted(text) + " is not a process id";
        return out;
    }
    if (*number == 0) {
        out.refusal = "0 is not a process id";
        return out;
    }
    out.value = static_cast<int>(*number);
    return out;
}

// Tries the time on today's date, then on the following days, and takes the first moment strictly
// after now. At 19:00, 18:30 today has passed, so the answer is 18:30 tomorrow; at exactly
// 18:30:00 it is also tomorrow's.
std::chrono::system_clock::time_point nextOccurrence(const ClockTime& time, std::chrono::system_clock::time_point now) {
    const std::time_t nowSeconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    ::localtime_r(&nowSeconds, &local);
    for (int dayOffset = 0; dayOffset < 3; ++dayOffset) {
        std::tm candidate = local;
        // mktime normalizes a day past the end of the month, so January 32 becomes February 1.
        candidate.tm_mday += dayOffset;
        candidate.tm_hour = time.hour;
        candidate.tm_min = time.minute;
        candidate.tm_sec = time.second;
        candidate.tm_isdst = -1; // the day's own daylight-saving rule
        const std::time_t when = ::mktime(&candidate);
        // mktime reports failure as -1.
        if (when != static_cast<std::time_t>(-1) && when > nowSeconds) {
            return std::chrono::system_clock::from_time_t(when);
        }
    }
    // Reached only if no candidate could be used; the result still lies in the future.
    return now + std::chrono::hours(24);
}

std::string formatClockTime(const ClockTime& time) {
    char text[16];
    if (time.second != 0) {
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", time.hour, time.minute, time.second);
    } else {
        std::snprintf(text, sizeof text, "%02d:%02d", time.hour, time.minute);
    }
    return text;
}

// Seconds appear here too when they are not zero, as in "18:30:15".
std::string formatLocalTime(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    return formatClockTime(ClockTime{local.tm_hour, local.tm_min, local.tm_sec});
}

// Shows at most the two largest parts, so seconds are dropped from an hour up: 65 gives "1 min 5
// s", 3605 gives "1 h". A negative span reads "0 s".
std::string formatSpan(std::chrono::seconds span) {
    const std::int64_t total = span.count() < 0 ? 0 : span.count();
    const std::int64_t hours = total / 3600;
    const std::int64_t minutes = total % 3600 / 60;
    const std::int64_t seconds = total % 60;
    if (hours > 0) {
        return minutes > 0 ? plural(hours, "h") + " " + plural(minutes, "min") : plural(hours, "h");
    }
    if (minutes > 0) {
        return seconds > 0 ? plural(minutes, "min") + " " + plural(seconds, "s") : plural(minutes, "min");
    }
    return plural(seconds, "s");
}

// 5400 seconds give "1:30" and 5401 give "1:31". Hours are not split into days, so a full week
// reads "168:00".
std::string formatRemaining(std::chrono::seconds span) {
    const std::int64_t total = span.count() < 0 ? 0 : span.count();
    // Rounded up, so the text changes once a minute and reads 0:01 in the last one.
    const std::int64_t minutes = std::max<std::int64_t>(1, (total + 59) / 60);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(minutes / 60),
                  static_cast<long long>(minutes % 60));
    return text;
}

} // namespace tavrin::LeaseTerms
