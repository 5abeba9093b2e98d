#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

// Finds a process's main bundle from its executable path and reads string keys from the bundle's Info.plist.
// Stateless; nothing here reports errors other than through an empty result.
class BundleLocator {
public:
    // "X.app/Contents/MacOS/name" -> "X.app"; any other executable path -> the executable's folder.
    static std::filesystem::path mainBundle(const std::filesystem::path& executablePath);

    // Whether the path names an application bundle (its extension is "app").
    static bool isApplicationBundle(const std::filesystem::path& bundle);

    // The bundle's "Contents/Info.plist".
    static std::filesystem::path infoPlistPath(const std::filesystem::path& bundle);

    // A string value of the top-level dictionary of the bundle's Info.plist; none when the file is missing,
    // unreadable, not an XML plist, or has no string under that key.
    static std::optional<std::string> infoString(const std::filesystem::path& bundle, std::string_view key);

    // The same lookup over XML plist text already in memory. Tolerates garbage: malformed text gives none.
    static std::optional<std::string> plistString(std::string_view xml, std::string_view key);

    // The bundle's executable name: CFBundleExecutable, or the bundle's name without ".app" when that key or the
    // file is missing. Empty when the name found is not a plain file name (it contains "/", a NUL, or is "." or
    // ".."), so that a tampered Info.plist cannot point outside Contents/MacOS.
    static std::string executableName(const std::filesystem::path& bundle);

    // "<bundle>/Contents/MacOS/<executableName>", or empty when executableName is empty.
    static std::filesystem::path executablePath(const std::filesystem::path& bundle);
};

} // namespace tavrin
