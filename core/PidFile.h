#pragma once

#include "core/FileIO.h"
#include "core/PidFileRecord.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::PidFile {

inline constexpr const char* fileName = "tavrin.pid";

// "tavrin.pid" in the support directory.
std::filesystem::path url();

// The record in the pid file; none when it is missing, unreadable, not UTF-8 or malformed.
std::optional<PidFileRecord> read();

// The pid file's text, for a caller that tells an absent file from an unparsable one: none when it is missing,
// unreadable or not a regular file. Of a file too large to be a pid file (over 64 KiB) only the pid line is read,
// when it ends within that limit; otherwise it reads as empty text, which does not parse.
std::optional<std::string> readText();

// Parses the file's text: the pid line, then the executable path. None for anything malformed or not UTF-8.
std::optional<PidFileRecord> parse(std::string_view text);

// Replaces the pid file atomically with "{pid}\n{executablePath}" (invalid UTF-8 in the path replaced with U+FFFD).
// Reports the outcome so the application can say that crash recovery is not active; nothing else depends on it.
// write() refuses a support directory that is a symbolic link or another user's (AppSupport::openOwnDirectory).
FileIO::WriteResult write(std::int32_t pid, const std::string& executablePath);

// Deletes the pid file; errors (including its absence) are ignored.
void remove();

// Whether the recorded process exists and runs the recorded executable (or one named ".../Tavrin" when the record
// has no path), so that a recycled pid is not mistaken for the application.
bool isLiveTavrin(const PidFileRecord& record);

// The same operations on an explicit file.
std::optional<PidFileRecord> readAt(const std::filesystem::path& file);
std::optional<std::string> readTextAt(const std::filesystem::path& file);
FileIO::WriteResult writeAt(const std::filesystem::path& file, std::int32_t pid, const std::string& executablePath);
void removeAt(const std::filesystem::path& file);

} // namespace tavrin::PidFile
