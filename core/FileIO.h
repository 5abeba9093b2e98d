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

// The contents of a regular file of at most maxBytes; none when it is missing, unreadable, not a regular file (a
// FIFO would block the reader) or larger. tooLarge, when given, tells the last case from the others.
std::optional<std::string> readRegularFile(const std::filesystem::path& file, std::size_t maxBytes,
                                           bool* tooLarge = nullptr);

// At most the first maxBytes of a regular file; none when it is missing, unreadable or not a regular file.
// truncated, when given, says whether the file holds more.
std::optional<std::string> readRegularFilePrefix(const std::filesystem::path& file, std::size_t maxBytes,
                                                 bool* truncated = nullptr);

// Writes the bytes to a new file beside the target (mode 0644 before the umask), flushes it and renames it over the
// target, so readers see the old file or the new one, never a mix.
WriteResult writeAtomically(const std::filesystem::path& file, std::string_view bytes);

} // namespace tavrin::FileIO
