#include "core/PidFile.h"

#include "core/AppSupport.h"
#include "core/FileIO.h"
#include "core/Utf8.h"
#include "core/os/ProcessInfo.h"

#include <charconv>
#include <limits>
#include <unistd.h>

namespace tavrin::PidFile {

namespace {

// A pid line and a path can never come near this; anything larger is not a pid file.
constexpr std::size_t maxFileBytes = 64 * 1024;

std::optional<std::int32_t> parsePid(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
            return std::nullopt;
        }
    }
    if (text.empty() || (text.front() == '-' && text.size() == 1)) {
        return std::nullopt;
    }
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::filesystem::path url() {
    return AppSupport::directory() / fileName;
}

std::optional<PidFileRecord> read() {
    return readAt(url());
}

std::optional<std::string> readText() {
    return readTextAt(url());
}

FileIO::WriteResult write(std::int32_t pid, const std::string& executablePath) {
    const std::filesystem::path file = url();
    if (!AppSupport::isOwnDirectory(file.parent_path())) {
        return {false, "the support directory is a symbolic link or not this user's"};
    }
    return writeAt(file, pid, executablePath);
}

void remove() {
    removeAt(url());
}

std::optional<PidFileRecord> parse(std::string_view text) {
    if (!Utf8::isValid(text)) {
        return std::nullopt;
    }
    const auto newline = text.find('\n');
    const std::string_view first = Utf8::trimWhitespace(text.substr(0, newline));
    if (first.empty()) {
        return std::nullopt;
    }
    const auto pid = parsePid(first);
    if (!pid || *pid < 1) {
        return std::nullopt;
    }
    PidFileRecord record{*pid, {}};
    if (newline != std::string_view::npos) {
        record.executablePath = std::string(Utf8::trimWhitespace(text.substr(newline + 1)));
    }
    return record;
}

bool isLiveTavrin(const PidFileRecord& record) {
    if (!os::processExists(record.pid)) {
        return false;
    }
    const auto raw = os::executablePath(record.pid);
    if (!raw) {
        return false;
    }
    const std::string path = Utf8::decodeLossy(*raw);
    if (record.executablePath.empty()) {
        return path.ends_with("/Tavrin");
    }
    return path == record.executablePath;
}

std::optional<std::string> readTextAt(const std::filesystem::path& file) {
    bool truncated = false;
    auto text = FileIO::readRegularFilePrefix(file, maxFileBytes, &truncated);
    if (text && truncated) {
        // Only the pid line is trusted from a file this large, so that a dead instance's pid still leads to
        // recovery; without a line end inside the cap nothing is.
        const auto newline = text->find('\n');
        text->resize(newline == std::string::npos ? 0 : newline);
    }
    return text;
}

std::optional<PidFileRecord> readAt(const std::filesystem::path& file) {
    const auto text = readTextAt(file);
    if (!text) {
        return std::nullopt;
    }
    return parse(*text); // rejects text that is not UTF-8
}

FileIO::WriteResult writeAt(const std::filesystem::path& file, std::int32_t pid, const std::string& executablePath) {
    // The file is UTF-8 and readers reject anything else; a path with other bytes (legal in POSIX file names) is
    // written with them replaced, which is also how isLiveTavrin decodes the running process's path.
    return FileIO::writeAtomically(file, std::to_string(pid) + "\n" + Utf8::decodeLossy(executablePath));
}

void removeAt(const std::filesystem::path& file) {
    ::unlink(file.c_str());
}

} // namespace tavrin::PidFile
