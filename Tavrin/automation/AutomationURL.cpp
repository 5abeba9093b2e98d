/*
 * Reads a tavrin URL into a verb and, for an arm, an optional lease end. The text is split into
 * components, the scheme is compared without regard to case, the verb is looked for in the host
 * and then in the path, and only an arm's query is read further. parse stops at the verb, so it
 * accepts an arm whose query parseRequest refuses. The functions share no state, and the lease
 * value is passed on as text without checking its form.
 */
#include "Tavrin/automation/AutomationURL.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace tavrin {

namespace {

bool isAsciiAlpha(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

// Value of one hex digit in either case, or -1, by which percentDecode tells a bad digit from a
// zero.
int hexValue(char c) {
    if (isAsciiDigit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Characters a URL may carry literally (RFC 3986 unreserved, reserved and "%"). Anything else (spaces, controls,
// quotes, braces, non-ASCII bytes) makes the parser reject the URL, as the platform's parser does.
bool isUrlCharacter(char c) {
    if (isAsciiAlpha(c) || isAsciiDigit(c)) {
        return true;
    }
    switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':
    case ':':
    case '/':
    case '?':
    case '#':
    case '[':
    case ']':
    case '@':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case '%':
        return true;
    default:
        return false;
    }
}

// Percent-decodes; none for a malformed escape.
std::optional<std::string> percentDecode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out.push_back(s[i]);
            continue;
        }
        // Both digits must lie inside the text: "%4" has size 2, and 0 + 2 >= 2 refuses it, while
        // "%41" has size 3 and passes.
        if (i + 2 >= s.size()) {
            return std::nullopt;
        }
        const int hi = hexValue(s[i + 1]);
        const int lo = hexValue(s[i + 2]);
        if (hi < 0 || lo < 0) {
            return std::nullopt;
        }
        // For "%41" this is 4 * 16 + 1 = 65, an 'A'. The index then moves past both digits, so a
        // '%' that comes out of decoding is not decoded again.
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        // tolower is defined only for EOF and values of unsigned char, so a negative char has to
        // be converted first.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// The scheme keeps its case, while host and path are already decoded. The query must stay encoded
// until readArmQuery has cut it at '&' and '=', or an encoded '&' inside a value would split it.
struct Components {
    std::string scheme;
    std::string host;
    std::string path;
    std::string query; // still encoded
};

// A small URL-components split (no base URL): scheme ":" ["//" authority] path ["?" query] ["#" fragment].
std::optional<Components> split(std::string_view url) {
    for (char c : url) {
        if (!isUrlCharacter(c)) {
            return std::nullopt;
        }
    }
    const std::size_t colon = url.find(':');
    // A scheme needs a first letter, so ":arm" and "1tavrin:arm" are refused. The tests on colon
    // come first, which keeps url[0] from being read when the text is empty.
    if (colon == std::string_view::npos || colon == 0 || !isAsciiAlpha(url[0])) {
        return std::nullopt;
    }
    Components out;
    out.scheme = std::string(url.substr(0, colon));
    for (char c : out.scheme) {
        if (!isAsciiAlpha(c) && !isAsciiDigit(c) && c != '+' && c != '-' && c != '.') {
            return std::nullopt;
        }
    }
    std::string_view rest = url.substr(colon + 1);
    const std::size_t fragment = rest.find('#');
    if (fragment != std::string_view::npos) {
        rest = rest.substr(0, fragment);
    }
    const std::size_t query = rest.find('?');
    if (query != std::string_view::npos) {
        out.query = std::string(rest.substr(query + 1));
        rest = rest.substr(0, query);
    }
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        // Without a slash, npos makes substr take all the rest as the authority, and the path is
        // left empty.
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
        const std::size_t at = authority.rfind('@');
        if (at != std::string_view::npos) {
            authority.remove_prefix(at + 1);
        }
        std::string_view host = authority;
        std::string_view port;
        // A bracketed host may contain colons, so a port is looked for only behind the ']'. The
        // brackets stay part of the host.
        if (!authority.empty() && authority.front() == '[') {
            const std::size_t close = authority.find(']');
            if (close == std::string_view::npos) {
                return std::nullopt;
            }
            host = authority.substr(0, close + 1);
            const std::string_view after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after.front() != ':') {
                    return std::nullopt;
                }
                port = after.substr(1);
            }
        } else if (const std::size_t portColon = authority.find(':'); portColon != std::string_view::npos) {
            host = authority.substr(0, portColon);
            port = authority.substr(portColon + 1);
        }
        for (char c : port) {
            if (!isAsciiDigit(c)) {
                return std::nullopt;
            }
        }
        // Decoded after the cuts above, so an encoded '/' or ':' stays inside the host instead of
        // ending it.
        auto decodedHost = percentDecode(host);
        if (!decodedHost) {
            return std::nullopt;
        }
        out.host = std::move(*decodedHost);
    }
    auto decodedPath = percentDecode(rest);
    if (!decodedPath) {
        return std::nullopt;
    }
    out.path = std::move(*decodedPath);
    return out;
}

} // namespace

std::optional<AutomationURL::Verb> AutomationURL::verbFromRaw(std::string_view raw) {
    const std::string v = lower(raw);
    if (v == "arm") {
        return Verb::arm;
    }
    if (v == "disarm") {
        return Verb::disarm;
    }
    if (v == "toggle") {
        return Verb::toggle;
    }
    return std::nullopt;
}

const char* AutomationURL::rawValue(Verb verb) {
    switch (verb) {
    case Verb::arm:
        return "arm";
    case Verb::disarm:
        return "disarm";
    case Verb::toggle:
        return "toggle";
    }
    return "";
}

namespace {

std::optional<AutomationURL::Verb> verbOf(const Components& components) {
    if (!components.host.empty()) {
        if (const auto verb = AutomationURL::verbFromRaw(components.host)) {
            return verb;
        }
    }
    std::string_view path = components.path;
    while (!path.empty() && path.front() == '/') {
        path.remove_prefix(1);
    }
    while (!path.empty() && path.back() == '/') {
        path.remove_suffix(1);
    }
    return AutomationURL::verbFromRaw(path);
}

// A decoded name as one short line for a refusal.
std::string printable(std::string_view text) {
    constexpr std::size_t kShown = 32;
    std::string out;
    for (char c : text.substr(0, kShown)) {
        // A decoded line break, space or double quote becomes '?', so it cannot break up the
        // message around it. The limit counts bytes: a name of 40 shows its first 32 and "...".
        out.push_back(isUrlCharacter(c) ? c : '?');
    }
    return text.size() > kShown ? out + "..." : out;
}

std::optional<LeaseRequest::Kind> leaseKindNamed(std::string_view name) {
    if (name == AutomationURL::kForParameter) {
        return LeaseRequest::Kind::forDuration;
    }
    if (name == AutomationURL::kUntilParameter) {
        return LeaseRequest::Kind::untilTime;
    }
    if (name == AutomationURL::kPidParameter) {
        return LeaseRequest::Kind::process;
    }
    return std::nullopt;
}

// Reads the query of tavrin://arm into request; the refusal when it cannot be used.
std::string readArmQuery(std::string_view query, AutomationURL::Request& request) {
    std::size_t start = 0;
    // The loop also runs with start equal to the size, and start = end + 1 then ends it. An empty
    // query thus makes one pass, skips its empty pair and is accepted as an arm without a lease.
    while (start <= query.size()) {
        const std::size_t end = std::min(query.find('&', start), query.size());
        const std::string_view pair = query.substr(start, end - start);
        start = end + 1;
        if (pair.empty()) {
            continue; // "?" alone, or "a=1&&b=2"
        }
        const std::size_t equals = pair.find('=');
        const auto name = percentDecode(pair.substr(0, equals));
        // Only the first '=' separates, so "for=a=b" has the value "a=b". A name without '=' gets
        // an empty value and, if it is a known one, is refused below for lacking a value.
        const auto value =
            percentDecode(equals == std::string_view::npos ? std::string_view{} : pair.substr(equals + 1));
        if (!name || !value) {
            return "the URL's query is not well encoded";
        }
        const auto kind = leaseKindNamed(lower(*name));
        if (!kind) {
            return "unknown parameter \"" + printable(*name) + "\" (tavrin://arm takes for, until or pid)";
        }
        // Also catches the same name given twice: "for=1h&for=1h" is refused at its second pair.
        if (request.leaseKind) {
            return "tavrin://arm takes one of for, until or pid, not several";
        }
        if (value->empty()) {
            return lower(*name) + " needs a value (for=90m, until=18:30 or pid=1234)";
        }
        request.leaseKind = kind;
        request.leaseValue = *value;
    }
    return {};
}

} // namespace

std::optional<AutomationURL::Verb> AutomationURL::parse(std::string_view url) {
    const auto components = split(url);
    if (!components || lower(components->scheme) != "tavrin") {
        return std::nullopt;
    }
    return verbOf(*components);
}

AutomationURL::Parsed AutomationURL::parseRequest(std::string_view url) {
    Parsed out;
    const auto components = split(url);
    if (!components || lower(components->scheme) != "tavrin") {
        return out;
    }
    const auto verb = verbOf(*components);
    if (!verb) {
        return out;
    }
    Request request;
    request.verb = *verb;
    // Only an arm reads its query; the other verbs ignore theirs, as they always have.
    if (*verb == Verb::arm) {
        if (std::string refusal = readArmQuery(components->query, request); !refusal.empty()) {
            // request may already hold a lease from an earlier pair, so it is dropped here and
            // only the refusal is handed out.
            out.refusal = std::move(refusal);
            return out;
        }
    }
    out.request = std::move(request);
    return out;
}

} // namespace tavrin
