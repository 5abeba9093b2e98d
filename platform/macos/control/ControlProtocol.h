#pragma once

#include "Tavrin/ports/AutomationInbox.h"

#include <optional>
#include <string>

namespace tavrin::control {

// The same-user channel between tavrinctl and the running application on the Mac: one request line per
// connection, answered by one reply line ("ok\tVALUE\tTEXT", then "\tLINE" for each lease of a status, or
// "error\tTEXT"); then the connection ends, except after a granted "run" request. That connection is the lease:
// the caller ends it with "finished STATUS" or by closing it, and the application says "ended\tREASON" when it
// ended otherwise.
//
// Requests: "arm", "disarm", "toggle", "status", "leases", "open URL", "arm for 2h", "arm until 18:30",
// "arm pid 4242" and "run PID TASK" (armed while TASK, whose process is PID, runs).
inline constexpr std::size_t kMaxLine = 4096;
// A reply carries a line per lease; this bounds what a caller reads.
inline constexpr std::size_t kMaxReply = 64 * 1024;
// The socket's name inside its private (0700) folder.
inline constexpr const char* kSocketName = "tavrinctl.sock";

struct Request {
    enum class Kind {
        action,  // action
        openUrl, // url
        leases,  // the lines of what holds the arm
        lease,   // an arm with an end: lease, value (for, until, pid) or task and pid (caller)
    };
    Kind kind = Kind::action;
    AutomationAction action = AutomationAction::status;
    std::string url = {};
    LeaseRequest::Kind lease = LeaseRequest::Kind::forDuration;
    std::string value = {};
    std::string task = {};
    int pid = 0;
};

// The request of a line (without its newline); none for anything else, including text with control characters
// and a pid that is not a number.
std::optional<Request> parseRequest(const std::string& line);
std::string formatRequest(const Request& request);

// The reply line of an answer, newline included; tabs and line breaks inside the texts become spaces.
std::string formatReply(const AutomationAnswer& answer);
// The answer of a reply line (with or without its newline); none for a line that is not one.
std::optional<AutomationAnswer> parseReply(const std::string& line);

// On a held lease's connection: the caller's task exited with status (128 + n after signal n).
std::string formatFinished(int status);
std::optional<int> parseFinished(const std::string& line);
// The application's word that the lease ended for reason.
std::string formatEnded(const std::string& reason);
std::optional<std::string> parseEnded(const std::string& line);

} // namespace tavrin::control
