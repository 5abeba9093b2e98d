#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

// Reading the end an arm lease asks for, as written in a URL parameter, a tavrinctl option or a menu row, and
// writing spans of time back for people. Every refusal is one line that says what was wrong.
namespace LeaseTerms {

// The longest lease by time: a week covers any real job; longer is a typo or a plain arm in disguise.
inline constexpr std::chrono::seconds kMaxDuration = std::chrono::hours(24 * 7);

// A value, or the one-line reason why there is none.
template <class T> struct Parsed {
    std::optional<T> value;
    std::string refusal;
};

// A local time of day.
struct ClockTime {
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// "90m", "2h", "1h30m", "45s", "1d": whole numbers with a unit each (d, h, m, s), larger units first, more than zero
// and at most kMaxDuration.
Parsed<std::chrono::seconds> parseDuration(std::string_view text);
// "18:30", "6:05", "18:30:15": a 24-hour local time of day.
Parsed<ClockTime> parseClockTime(std::string_view text);
// A process id: a whole number above zero (whether it runs is checked where it is watched).
Parsed<int> parsePid(std::string_view text);

// The next moment after now at which the local clock reads time (later today, else tomorrow), in the time zone of
// the process.
std::chrono::system_clock::time_point nextOccurrence(const ClockTime& time, std::chrono::system_clock::time_point now);
// "18:30" or "18:30:15".
std::string formatClockTime(const ClockTime& time);
// The local time of day of a moment, as "18:30".
std::string formatLocalTime(std::chrono::system_clock::time_point when);

// "45 s", "12 min", "1 min 5 s", "1 h 30 min", "2 h": for log lines and notifications.
std::string formatSpan(std::chrono::seconds span);
// "1:23": hours and minutes, rounded up (the last minute reads "0:01"): what is left of a lease in the menu.
std::string formatRemaining(std::chrono::seconds span);

} // namespace LeaseTerms

} // namespace tavrin
