/*
 * Converts the control channel's lines to structs and back, doing no I/O itself. Writers and
 * parsers share the same verb tables and prefix constants, so a verb changed there changes on both
 * sides. Writers pass free text through flat, which keeps a stray tab or line break from splitting
 * a field or ending the line early. parseRequest and parseFinished need the line without its
 * newline, while parseReply and parseEnded drop one if it is there.
 */
#include "platform/macos/control/ControlProtocol.h"

#include <array>
#include <climits>
#include <utility>
#include <vector>

namespace tavrin::control {

namespace {

// parseRequest compares these with the whole line, so "arm" does not catch "arm for 2h".
constexpr std::array<std::pair<const char*, AutomationAction>, 4> kVerbs{{
    {"arm", AutomationAction::arm},
    {"disarm", AutomationAction::disarm},
    {"toggle", AutomationAction::toggle},
    {"status", AutomationAction::status},
}};

// The ends a request names in words; the caller's lease is "run".
constexpr std::array<std::pair<const char*, LeaseRequest::Kind>, 3> kEnds{{
    {"arm for ", LeaseRequest::Kind::forDuration},
    {"arm until ", LeaseRequest::Kind::untilTime},
    {"arm pid ", LeaseRequest::Kind::process},
}};

// The trailing space or tab belongs to the prefix: "open" alone is no request, and what follows
// the prefix is the bare argument.
constexpr const char* kOpen = "open ";
constexpr const char* kLeases = "leases";
constexpr const char* kRun = "run ";
constexpr const char* kFinished = "finished ";
constexpr const char* kEnded = "ended\t";

// Works on its own copy and swaps one character for one space, so the length stays the same.
std::string flat(std::string text) {
    for (char& c : text) {
        if (c == '\t' || c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return text;
}

// The bytes are read as unsigned because UTF-8 bytes from 0x80 up would be negative in a signed
// char and count as control characters.
bool printable(const std::string& text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) {
            return false;
        }
    }
    return true;
}

// With position 0, rfind can match only at the start and does not search the rest of the text.
bool startsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// Call it only once startsWith has matched: substr throws if the prefix is longer than the text.
std::string after(const std::string& text, const char* prefix) {
    return text.substr(std::char_traits<char>::length(prefix));
}

// A whole number from 0 to INT_MAX in plain digits.
std::optional<int> number(const std::string& text) {
    // INT_MAX (2147483647) has ten digits, and ten digits reach at most 9999999999, so the sum
    // below cannot overflow a long long. Leading zeros count towards the ten.
    if (text.empty() || text.size() > 10) {
        return std::nullopt;
    }
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    // Ten digits can still be too many: 2147483648 is refused here.
    if (value > INT_MAX) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

Request leaseRequest(LeaseRequest::Kind kind) {
    Request request;
    request.kind = Request::Kind::lease;
    request.lease = kind;
    return request;
}

} // namespace

std::optional<Request> parseRequest(const std::string& line) {
    if (line.size() > kMaxLine || !printable(line)) {
        return std::nullopt;
    }
    for (const auto& [verb, action] : kVerbs) {
        if (line == verb) {
            return Request{.kind = Request::Kind::action, .action = action, .url = {}};
        }
    }
    if (line == kLeases) {
        return Request{.kind = Request::Kind::leases};
    }
    if (startsWith(line, kOpen)) {
        std::string url = after(line, kOpen);
        if (url.empty()) {
            return std::nullopt;
        }
        return Request{.kind = Request::Kind::openUrl, .action = AutomationAction::status, .url = std::move(url)};
    }
    for (const auto& [prefix, kind] : kEnds) {
        if (!startsWith(line, prefix)) {
            continue;
        }
        // "arm for 2h" gives forDuration with value "2h". Only the pid is checked for its form,
        // and it too stays text in value; a duration or time just has to be non-empty.
        Request request = leaseRequest(kind);
        request.value = after(line, prefix);
        if (request.value.empty() || (kind == LeaseRequest::Kind::process && !number(request.value))) {
            return std::nullopt;
        }
        return request;
    }
    if (startsWith(line, kRun)) {
        // "run PID TASK": the task is the rest of the line, spaces and all.
        const std::string rest = after(line, kRun);
        // "4242 make all" splits at the first space into pid 4242 and task "make all". Without a
        // space, substr takes the whole rest and the npos test then refuses the line.
        const auto space = rest.find(' ');
        const auto pid = number(rest.substr(0, space));
        if (!pid || space == std::string::npos) {
            return std::nullopt;
        }
        Request request = leaseRequest(LeaseRequest::Kind::caller);
        request.pid = *pid;
        request.task = rest.substr(space + 1);
        return request;
    }
    return std::nullopt;
}

std::string formatRequest(const Request& request) {
    switch (request.kind) {
    case Request::Kind::openUrl:
        return std::string(kOpen) + flat(request.url) + "\n";
    case Request::Kind::leases:
        return std::string(kLeases) + "\n";
    case Request::Kind::lease:
        // The caller's lease has two arguments, pid and task, so it is written here and has no row
        // in kEnds.
        if (request.lease == LeaseRequest::Kind::caller) {
            return std::string(kRun) + std::to_string(request.pid) + " " + flat(request.task) + "\n";
        }
        for (const auto& [prefix, kind] : kEnds) {
            if (kind == request.lease) {
                return std::string(prefix) + flat(request.value) + "\n";
            }
        }
        break;
    case Request::Kind::action:
        for (const auto& [verb, action] : kVerbs) {
            if (action == request.action) {
                return std::string(verb) + "\n";
            }
        }
        break;
    }
    // Reached only by a kind, lease or action that no case or table row covers; such a request
    // goes out as a status query, not as an arm.
    return "status\n";
}

std::string formatReply(const AutomationAnswer& answer) {
    if (!answer.ok) {
        return "error\t" + flat(answer.text) + "\n";
    }
    // Both tabs are written even when value or text is empty, because parseReply tells the fields
    // apart by position.
    std::string line = "ok\t" + flat(answer.value) + "\t" + flat(answer.text);
    for (const std::string& lease : answer.leases) {
        line += "\t" + flat(lease);
    }
    return line + "\n";
}

std::optional<AutomationAnswer> parseReply(const std::string& line) {
    std::string body = line;
    if (!body.empty() && body.back() == '\n') {
        body.pop_back();
    }
    if (startsWith(body, "error\t")) {
        return AutomationAnswer{.ok = false, .text = body.substr(6), .value = {}};
    }
    if (!startsWith(body, "ok\t")) {
        return std::nullopt;
    }
    std::vector<std::string> fields;
    // Starts behind "ok\t" and keeps empty fields: "ok\t\tidle" gives an empty value and the text
    // "idle". After a trailing tab, start equals the size, which substr allows, and the last field
    // is empty.
    for (std::size_t start = 3;;) {
        const auto tab = body.find('\t', start);
        fields.push_back(body.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) {
            break;
        }
        start = tab + 1;
    }
    // Value and text are required. With exactly two fields the range from begin() + 2 is empty,
    // and so is the lease list.
    if (fields.size() < 2) {
        return std::nullopt;
    }
    AutomationAnswer answer{.ok = true, .text = fields[1], .value = fields[0]};
    answer.leases.assign(fields.begin() + 2, fields.end());
    return answer;
}

std::string formatFinished(int status) {
    // A negative status is written as 0, since number accepts digits only and would refuse the
    // minus sign on the way back.
    return std::string(kFinished) + std::to_string(status < 0 ? 0 : status) + "\n";
}

std::optional<int> parseFinished(const std::string& line) {
    return startsWith(line, kFinished) ? number(after(line, kFinished)) : std::nullopt;
}

std::string formatEnded(const std::string& reason) {
    return std::string(kEnded) + flat(reason) + "\n";
}

std::optional<std::string> parseEnded(const std::string& line) {
    // "ended\t" with nothing behind it still counts as an end, with an empty reason; only a
    // missing prefix gives none.
    if (!startsWith(line, kEnded)) {
        return std::nullopt;
    }
    std::string reason = after(line, kEnded);
    if (!reason.empty() && reason.back() == '\n') {
        reason.pop_back();
    }
    return reason;
}

} // namespace tavrin::control
