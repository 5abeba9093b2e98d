#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Small whole-file reads and atomic replacements for the support directory's files.
namespace tavrin::FileIO {

struct WriteResult {
    bool ok = false;
    std::string error; // the system's description of the failure
};

struct ReadResult {
    std::optional<std::string> contents;
    bool missing = false;  // there is no such file (not an error for most callers)
    bool tooLarge = false; // the file is larger than the limit
    std::string error;     // the system's description of any other failure; empty when read or missing
};

struct WriteOptions {
    unsigned mode = 0644; // of a new file, before the umask
    // Flushed to the disk before the rename, so a power loss cannot leave an empty file in the target's place. State
    // that need only outlive its processes, not the machine, may skip it.
    bool flush = true;
};

// The system's description of an errno value.
std::string errorText(int errorNumber);

// The contents of a regular file of at most maxBytes; none when it is missing, unreadable, not a regular file (a
// FIFO would block the reader) or larger. tooLarge, when given, tells the last case from the others.
std::optional<std::string> readRegularFile(const std::filesystem::path& file, std::size_t maxBytes,
                                           bool* tooLarge = nullptr);
// The same read, telling why it failed. With followLinks false a symbolic link in the file's place is an error.
ReadResult readRegularFileReporting(const std::filesystem::path& file, std::size_t maxBytes, bool followLinks = true);

// At most the first maxBytes of a regular file; none when it is missing, unreadable or not a regular file.
// truncated, when given, says whether the file holds more.
std::optional<std::string> readRegularFilePrefix(const std::filesystem::path& file, std::size_t maxBytes,
                                                 bool* truncated = nullptr);

// Writes the bytes to a new file beside the target, flushes it (unless told not to) and renames it over the target,
// so readers see the old file or the new one, never a mix.
WriteResult writeAtomically(const std::filesystem::path& file, std::string_view bytes, WriteOptions options = {});

} // namespace tavrin::FileIO
