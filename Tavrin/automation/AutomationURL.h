#pragma once

#include <optional>
#include <string_view>

namespace tavrin {

// The "tavrin" URL grammar: tavrin://VERB, tavrin:VERB, tavrin:///VERB, tavrin://anything/VERB. Holds no state.
class AutomationURL {
public:
    enum class Verb { arm, disarm, toggle };

    // The verb a URL names, or none when it is not an automation URL (other scheme, malformed, unknown verb).
    static std::optional<Verb> parse(std::string_view url);
    static std::optional<Verb> verbFromRaw(std::string_view raw);
    static const char* rawValue(Verb verb);
};

} // namespace tavrin
