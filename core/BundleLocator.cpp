/*
 * Recognises an application bundle by the shape of its path and reads string values from XML
 * property lists with a small forward-only tokenizer. A lookup passes the text to the tokenizer,
 * which yields one tag or run of text at a time, while plistString tracks the open elements and
 * pairs each key of the first dictionary with what follows it. readElementText draws on the same
 * tokenizer, so what it consumes is gone for its caller. Element names are views into the input,
 * which must outlive the parse.
 */
#include "core/BundleLocator.h"

#include "core/FileIO.h"

#include <cstdint>
#include <vector>

namespace tavrin {

namespace {

// An Info.plist is a few kilobytes; anything far larger is not one and is not read into memory.
constexpr std::size_t maxPlistBytes = 1024 * 1024;

// Expects a code point already checked by the caller; nothing is validated here. U+20AC takes the
// three-byte branch and becomes E2 82 AC.
void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::optional<std::uint32_t> numericReference(std::string_view body) {
    // body is what follows "&#": decimal digits, or "x" and hex digits.
    int base = 10;
    if (!body.empty() && (body[0] == 'x' || body[0] == 'X')) {
        base = 16;
        body.remove_prefix(1);
    }
    // A lone "x" is empty by now. The cap of eight digits keeps the sum below within 32 bits:
    // eight hex digits reach at most 0xFFFFFFFF. Leading zeros count towards it.
    if (body.empty() || body.size() > 8) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (char c : body) {
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        // For "x41" the value goes 4, then 4 * 16 + 1 = 65, the letter A.
        value = value * base + digit;
    }
    // No NUL, no surrogates, nothing past the last code point.
    if (value == 0 || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
        return std::nullopt;
    }
    return value;
}

// Decodes the predefined XML entities and character references; anything unrecognised stays as written.
void appendDecoded(std::string& out, std::string_view raw) {
    std::size_t i = 0;
    while (i < raw.size()) {
        if (raw[i] != '&') {
            out += raw[i++];
            continue;
        }
        const std::size_t semi = raw.find(';', i + 1);
        // The longest reference that can decode, "&#x" and eight digits, has its semicolon 11
        // places after the ampersand, so this limit loses none and leaves a stray ampersand in
        // long text alone.
        if (semi == std::string_view::npos || semi - i > 12) {
            out += raw[i++];
            continue;
        }
        const std::string_view name = raw.substr(i + 1, semi - i - 1);
        std::optional<std::uint32_t> cp;
        if (name == "lt") {
            cp = '<';
        } else if (name == "gt") {
            cp = '>';
        } else if (name == "amp") {
            cp = '&';
        } else if (name == "quot") {
            cp = '"';
        } else if (name == "apos") {
            cp = '\'';
        } else if (name.size() > 1 && name[0] == '#') {
            cp = numericReference(name.substr(1));
        }
        if (!cp) {
            // Only the ampersand is copied, so a reference starting later in the same stretch is
            // still found: "&&lt;" gives "&<".
            out += raw[i++];
            continue;
        }
        appendUtf8(out, *cp);
        // Output is not scanned again, so "&amp;lt;" becomes the text "&lt;" and not "<".
        i = semi + 1;
    }
}

// empty is a self-closing tag; error is markup without its terminator or a tag without a name.
enum class TokenKind { start, end, empty, text, eof, error };

struct Token {
    TokenKind kind = TokenKind::eof;
    std::string_view name; // element name for start/end/empty
    std::string text;      // decoded character data for text
};

// Splits the text without checking that tags nest or match; plistString does that with its own
// stack. Attributes are dropped.
class Tokenizer {
public:
    explicit Tokenizer(std::string_view s) : s_(s) {}

    Token next() {
        while (true) {
            if (i_ >= s_.size()) {
                return {TokenKind::eof, {}, {}};
            }
            if (s_[i_] != '<') {
                const std::size_t lt = s_.find('<', i_);
                const std::size_t end = lt == std::string_view::npos ? s_.size() : lt;
                Token t{TokenKind::text, {}, {}};
                appendDecoded(t.text, s_.substr(i_, end - i_));
                i_ = end;
                return t;
            }
            const std::string_view rest = s_.substr(i_);
            if (rest.starts_with("<!--")) {
                // The search starts after the four opening characters, so the dashes of "<!-->"
                // cannot also serve as the terminator.
                if (!skipPast("-->", 4)) {
                    return {TokenKind::error, {}, {}};
                }
                continue;
            }
            if (rest.starts_with("<![CDATA[")) {
                const std::size_t close = s_.find("]]>", i_ + 9);
                if (close == std::string_view::npos) {
                    return {TokenKind::error, {}, {}};
                }
                // CDATA is copied as written: "&lt;" inside it stays four characters.
                Token t{TokenKind::text, {}, std::string(s_.substr(i_ + 9, close - i_ - 9))};
                i_ = close + 3;
                return t;
            }
            if (rest.starts_with("<?")) {
                if (!skipPast("?>", 2)) {
                    return {TokenKind::error, {}, {}};
                }
                continue;
            }
            // Has to come after the comment and CDATA tests, because both of those also begin with
            // "<!" and may contain ">" before their real end.
            if (rest.starts_with("<!")) {
                if (!skipPast(">", 2)) {
                    return {TokenKind::error, {}, {}};
                }
                continue;
            }
            const std::size_t gt = s_.find('>', i_);
            if (gt == std::string_view::npos) {
                return {TokenKind::error, {}, {}};
            }
            std::string_view inner = s_.substr(i_ + 1, gt - i_ - 1);
            i_ = gt + 1;
            TokenKind kind = TokenKind::start;
            if (inner.starts_with('/')) {
                kind = TokenKind::end;
                inner.remove_prefix(1);
            } else if (inner.ends_with('/')) {
                kind = TokenKind::empty;
                inner.remove_suffix(1);
            }
            // Cutting here leaves only the element name: the tag <plist version="1.0"> yields
            // "plist".
            const std::size_t nameEnd = inner.find_first_of(" \t\r\n/");
            const std::string_view name = inner.substr(0, nameEnd);
            if (name.empty()) {
                return {TokenKind::error, {}, {}};
            }
            return {kind, name, {}};
        }
    }

private:
    // from is the length of the opening mark at i_. On failure i_ stays where it was.
    bool skipPast(std::string_view terminator, std::size_t from) {
        const std::size_t at = s_.find(terminator, i_ + from);
        if (at == std::string_view::npos) {
            return false;
        }
        i_ = at + terminator.size();
        return true;
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

bool isBlank(const std::string& text) {
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// Reads character data up to the end tag `name`; none when another element or the end of input comes first.
std::optional<std::string> readElementText(Tokenizer& tokens, std::string_view name) {
    std::string text;
    while (true) {
        // Text may arrive in several tokens, since comments and CDATA split it: "a<!-- -->b" is
        // joined to "ab".
        Token t = tokens.next();
        if (t.kind == TokenKind::text) {
            text += t.text;
        } else if (t.kind == TokenKind::end && t.name == name) {
            return text;
        } else {
            return std::nullopt;
        }
    }
}

} // namespace

// Works on the path's text alone, without touching the disk; all three levels must match, with
// exact case.
std::filesystem::path BundleLocator::mainBundle(const std::filesystem::path& executablePath) {
    const std::filesystem::path folder = executablePath.parent_path();
    const std::filesystem::path contents = folder.parent_path();
    const std::filesystem::path bundle = contents.parent_path();
    if (folder.filename() == "MacOS" && contents.filename() == "Contents" && isApplicationBundle(bundle)) {
        return bundle;
    }
    return folder;
}

bool BundleLocator::isApplicationBundle(const std::filesystem::path& bundle) {
    // "x/.app" has no extension in path terms, and neither does a bundle called just ".app" on macOS.
    return bundle.extension() == ".app" && bundle.stem() != "";
}

std::filesystem::path BundleLocator::infoPlistPath(const std::filesystem::path& bundle) {
    return bundle / "Contents" / "Info.plist";
}

std::optional<std::string> BundleLocator::infoString(const std::filesystem::path& bundle, std::string_view key) {
    const std::optional<std::string> text = FileIO::readRegularFile(infoPlistPath(bundle), maxPlistBytes);
    if (!text) {
        return std::nullopt;
    }
    return plistString(*text, key);
}

std::optional<std::string> BundleLocator::plistString(std::string_view xml, std::string_view key) {
    Tokenizer tokens(xml);
    // Names of the elements now open, innermost last.
    std::vector<std::string_view> open;
    std::size_t topDictDepth = 0; // depth of the first <dict>, 0 until it opens
    // The key read last and still waiting for its value.
    std::optional<std::string> pendingKey;
    while (true) {
        Token t = tokens.next();
        if (t.kind == TokenKind::eof || t.kind == TokenKind::error) {
            return std::nullopt;
        }
        if (t.kind == TokenKind::text) {
            // Indentation between a key and its value is harmless, but other text there breaks the
            // pair.
            if (!isBlank(t.text) && topDictDepth != 0 && open.size() == topDictDepth) {
                pendingKey.reset();
            }
            continue;
        }
        // Taken before this tag changes the stack. With plist and dict open the depth is 2; a
        // nested dict raises it to 3, so keys inside that are ignored.
        const bool inTopDict = topDictDepth != 0 && open.size() == topDictDepth;
        if (inTopDict && pendingKey && t.name == "string" && t.kind != TokenKind::end) {
            // A self-closing string element is a present but empty value, not a missing one.
            std::optional<std::string> value = std::string();
            if (t.kind == TokenKind::start) {
                value = readElementText(tokens, "string");
                if (!value) {
                    return std::nullopt;
                }
            }
            // The first string under the key wins, and the rest of the text is never read, so
            // damage after it goes unnoticed.
            if (*pendingKey == key) {
                return value;
            }
            pendingKey.reset();
            // The end tag is already consumed and the start tag was never pushed, so the stack
            // must be left alone.
            continue;
        }
        if (inTopDict && t.name == "key" && t.kind != TokenKind::end) {
            pendingKey = t.kind == TokenKind::empty ? std::optional<std::string>("") : readElementText(tokens, "key");
            if (!pendingKey) {
                return std::nullopt;
            }
            continue;
        }
        // A value of another type uses up the key. Otherwise a stray string after
        // <key>A</key><integer>1</integer> would be taken for the value of A.
        if (inTopDict) {
            pendingKey.reset();
        }
        switch (t.kind) {
        case TokenKind::start:
            open.push_back(t.name);
            if (topDictDepth == 0 && t.name == "dict") {
                topDictDepth = open.size();
            }
            break;
        case TokenKind::end:
            if (open.empty() || open.back() != t.name) {
                return std::nullopt;
            }
            open.pop_back();
            // Before the first dictionary opens topDictDepth is 0, so this cannot be true yet.
            if (open.size() < topDictDepth) {
                return std::nullopt; // the top-level dictionary closed without the key
            }
            break;
        default:
            break;
        }
    }
}

std::string BundleLocator::executableName(const std::filesystem::path& bundle) {
    std::string name;
    // A key that is present but empty does not fall back to the bundle's name; it ends in the
    // empty result below.
    if (std::optional<std::string> fromPlist = infoString(bundle, "CFBundleExecutable")) {
        name = *fromPlist;
    } else {
        name = bundle.filename().string();
        if (name.ends_with(".app")) {
            name.resize(name.size() - 4);
        }
    }
    // Runs on decoded text, so a slash written as "&#47;" is refused too. An empty name also comes
    // from a bundle path ending in a slash, which has no filename.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos) {
        return {};
    }
    return name;
}

std::filesystem::path BundleLocator::executablePath(const std::filesystem::path& bundle) {
    const std::string name = executableName(bundle);
    // Appending an empty name would give the MacOS folder itself instead of an empty path.
    if (name.empty()) {
        return {};
    }
    return bundle / "Contents" / "MacOS" / name;
}

} // namespace tavrin
