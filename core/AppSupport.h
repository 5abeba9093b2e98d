#pragma once

#include <filesystem>

namespace tavrin::AppSupport {

// Name of the per-user support directory inside the platform's data directory.
inline constexpr const char* directoryName = "Tavrin";

// The per-user support directory; resolved, created and protected (0700) once per process, on first use.
std::filesystem::path directory();

// Sets the item's permissions to 0700; failures are ignored.
void protectDirectory(const std::filesystem::path& path);

// Creates the directory with its parents (failures ignored) and protects it, whether or not it was just created.
void prepareDirectory(const std::filesystem::path& path);

} // namespace tavrin::AppSupport
