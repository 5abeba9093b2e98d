#pragma once

#include <filesystem>

namespace tavrin::AppSupport {

// Name of the per-user support directory inside the platform's data directory.
inline constexpr const char* directoryName = "Tavrin";

// The per-user support directory; resolved, created and protected (0700) once per process, on first use.
std::filesystem::path directory();

// Sets the item's permissions to 0700 when it is a directory of ours (see openOwnDirectory); failures are ignored.
void protectDirectory(const std::filesystem::path& path);

// Creates the directory with its parents (failures ignored) and protects it, whether or not it was just created.
void prepareDirectory(const std::filesystem::path& path);

// Opens the directory for the *at() calls (read-only, close-on-exec), refusing a symbolic link in its place and a
// directory owned by another user, whose files another account could swap under us. -1 when refused or missing; the
// caller closes what it gets.
int openOwnDirectory(const std::filesystem::path& path);

// Whether openOwnDirectory accepts the path.
bool isOwnDirectory(const std::filesystem::path& path);

// Whether the path is a regular file of ours, by the same rule: no symbolic link in its place, no file of another
// user.
bool isOwnFile(const std::filesystem::path& path);

} // namespace tavrin::AppSupport
