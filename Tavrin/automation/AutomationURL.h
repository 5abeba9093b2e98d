#pragma once

#include "Tavrin/ports/LeaseRequest.h"

#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

// The "tavrin" URL grammar: tavrin://VERB, tavrin:VERB, tavrin:///VERB, tavrin://anything/VERB; an arm may ask for
// a lease with one query parameter (tavrin://arm?for=90m, ?until=18:30, ?pid=1234). Holds no state.
class AutomationURL {
public:
    enum class Verb { arm, disarm, toggle };

    // What an automation URL asks: its verb and, for an arm, the end its query names (raw; ArmLeases reads it).
    struct Request {
        Verb verb = Verb::arm;
        std::optional<LeaseRequest::Kind> leaseKind;
        std::string leaseValue;

        friend bool operator==(const Request&, const Request&) = default;
    };
    // request: the URL's request. Neither it nor refusal: not an automation URL. refusal alone: an arm whose query
    // cannot be used (an unknown, empty or repeated parameter), to be refused with that one line.
    struct Parsed {
        std::optional<Request> request;
        std::string refusal;
    };

    // The lease parameters of tavrin://arm.
    static constexpr const char* kForParameter = "for";
    static constexpr const char* kUntilParameter = "until";
    static constexpr const char* kPidParameter = "pid";

    static Parsed parseRequest(std::string_view url);

    // The verb a URL names, or none when it is not an automation URL (other scheme, malformed, unknown verb).
    static std::optional<Verb> parse(std::string_view url);
    static std::optional<Verb> verbFromRaw(std::string_view raw);
    static const char* rawValue(Verb verb);
};

} // namespace tavrin
