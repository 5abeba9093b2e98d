#pragma once

#include "Tavrin/ports/AutomationInbox.h"

#include <optional>
#include <string>

namespace tavrin::control {

// The same-user channel between tavrinctl and the running application on the Mac: one request line per
// connection ("arm", "disarm", "toggle", "status", or "open URL"), answered by one reply line
// ("ok\tVALUE\tTEXT" or "error\tTEXT"), then the connection ends.
inline constexpr std::size_t kMaxLine = 4096;
// The socket's name inside its private (0700) folder.
inline constexpr const char* kSocketName = "tavrinctl.sock";

struct Request {
    enum class Kind { action, openUrl };
    Kind kind = Kind::action;
    AutomationAction action = AutomationAction::status;
    std::string url;
};

// The request of a line (without its newline); none for anything else, including a URL with control characters.
std::optional<Request> parseRequest(const std::string& line);
std::string formatRequest(const Request& request);

// The reply line of an answer, newline included; tabs and line breaks inside the texts become spaces.
std::string formatReply(const AutomationAnswer& answer);
// The answer of a reply line (with or without its newline); none for a line that is not one.
std::optional<AutomationAnswer> parseReply(const std::string& line);

} // namespace tavrin::control
