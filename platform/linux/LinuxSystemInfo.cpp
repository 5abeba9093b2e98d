/*
 * Reads small system text files under root_ and turns each answer into one short display line. Raw
 * text passes through the os-release parser where it has keys, then through cleanLine, which
 * bounds its length. Each query reads its file afresh and keeps nothing, and a file that cannot be
 * read leads to the next candidate or an empty string.
 */
#include "platform/linux/LinuxSystemInfo.h"

#include "core/FileIO.h"
#include "core/Utf8.h"

#include <sstream>

namespace tavrin {

namespace {

constexpr std::size_t kMaxFileBytes = 64 * 1024;
constexpr std::size_t kMaxShownBytes = 200;

// One line of printable text: valid UTF-8, control characters dropped, trimmed, at most kMaxShownBytes (cut on a
// character boundary).
std::string cleanLine(const std::string& raw) {
    std::string text;
    for (const char c : Utf8::decodeLossy(raw)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f) {
            text.push_back(c);
        } else if (c == '\t') {
            // A tab becomes a space so the words around it stay apart; a newline is dropped with
            // nothing in its place.
            text.push_back(' ');
        }
    }
    text = std::string(Utf8::trimWhitespace(text));
    if (text.size() > kMaxShownBytes) {
        std::size_t cut = kMaxShownBytes;
        // Bytes of the form 10xxxxxx continue a character. If a three-byte character fills bytes
        // 199 to 201, text[200] is a continuation, so cut steps back to 199 and the whole
        // character goes.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80) {
            --cut;
        }
        text.resize(cut);
    }
    return text;
}

} // namespace

LinuxSystemInfo::LinuxSystemInfo(std::filesystem::path root) : root_(std::move(root)) {}

std::string LinuxSystemInfo::osReleaseValue(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    std::string line;
    std::string found;
    while (std::getline(lines, line)) {
        // The key must start the line and be followed by "=", so asking for NAME does not match
        // PRETTY_NAME= or VERSION_ID=.
        if (line.rfind(key + "=", 0) != 0) {
            continue;
        }
        const std::string value = line.substr(key.size() + 1);
        std::string unquoted;
        // Shell-style: a double- or single-quoted value, or a bare one; a backslash escapes the next character
        // inside double quotes.
        if (!value.empty() && (value.front() == '"' || value.front() == '\'')) {
            const char quote = value.front();
            for (std::size_t i = 1; i < value.size() && value[i] != quote; ++i) {
                if (quote == '"' && value[i] == '\\' && i + 1 < value.size()) {
                    ++i;
                }
                unquoted.push_back(value[i]);
            }
        } else {
            unquoted = value;
        }
        found = unquoted; // a later assignment wins, as in the shell
    }
    return found;
}

std::string LinuxSystemInfo::osVersionString() const {
    for (const char* file : {"etc/os-release", "usr/lib/os-release"}) {
        const std::optional<std::string> text = FileIO::readRegularFile(root_ / file, kMaxFileBytes);
        if (!text) {
            continue;
        }
        const std::string pretty = cleanLine(osReleaseValue(*text, "PRETTY_NAME"));
        if (!pretty.empty()) {
            return pretty;
        }
        const std::string name = cleanLine(osReleaseValue(*text, "NAME"));
        const std::string version = cleanLine(osReleaseValue(*text, "VERSION"));
        // The first readable file decides, even without any of these keys. The outer cleanLine
        // trims the space left by an empty name or version and caps the joined text again.
        return cleanLine(name + " " + version);
    }
    return {};
}

std::string LinuxSystemInfo::modelString() const {
    const std::optional<std::string> text =
        FileIO::readRegularFile(root_ / "sys/class/dmi/id/product_name", kMaxFileBytes);
    return text ? cleanLine(*text) : std::string();
}

} // namespace tavrin
