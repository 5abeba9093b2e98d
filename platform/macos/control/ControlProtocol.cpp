#include "platform/macos/control/ControlProtocol.h"

#include <array>
#include <utility>

namespace tavrin::control {

namespace {

constexpr std::array<std::pair<const char*, AutomationAction>, 4> kVerbs{{
    {"arm", AutomationAction::arm},
    {"disarm", AutomationAction::disarm},
    {"toggle", AutomationAction::toggle},
    {"status", AutomationAction::status},
}};

constexpr const char* kOpen = "open ";

std::string flat(std::string text) {
    for (char& c : text) {
        if (c == '\t' || c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return text;
}

bool printable(const std::string& text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<Request> parseRequest(const std::string& line) {
    if (line.size() > kMaxLine) {
        return std::nullopt;
    }
    for (const auto& [verb, action] : kVerbs) {
        if (line == verb) {
            return Request{.kind = Request::Kind::action, .action = action, .url = {}};
        }
    }
    if (line.rfind(kOpen, 0) == 0) {
        std::string url = line.substr(std::char_traits<char>::length(kOpen));
        if (!url.empty() && printable(url)) {
            return Request{.kind = Request::Kind::openUrl, .action = AutomationAction::status, .url = std::move(url)};
        }
    }
    return std::nullopt;
}

std::string formatRequest(const Request& request) {
    if (request.kind == Request::Kind::openUrl) {
        return std::string(kOpen) + flat(request.url) + "\n";
    }
    for (const auto& [verb, action] : kVerbs) {
        if (action == request.action) {
            return std::string(verb) + "\n";
        }
    }
    return "status\n";
}

std::string formatReply(const AutomationAnswer& answer) {
    if (answer.ok) {
        return "ok\t" + flat(answer.value) + "\t" + flat(answer.text) + "\n";
    }
    return "error\t" + flat(answer.text) + "\n";
}

std::optional<AutomationAnswer> parseReply(const std::string& line) {
    std::string body = line;
    if (!body.empty() && body.back() == '\n') {
        body.pop_back();
    }
    if (body.rfind("ok\t", 0) == 0) {
        const std::string rest = body.substr(3);
        const auto tab = rest.find('\t');
        if (tab == std::string::npos) {
            return std::nullopt;
        }
        return AutomationAnswer{.ok = true, .text = rest.substr(tab + 1), .value = rest.substr(0, tab)};
    }
    if (body.rfind("error\t", 0) == 0) {
        return AutomationAnswer{.ok = false, .text = body.substr(6), .value = {}};
    }
    return std::nullopt;
}

} // namespace tavrin::control
