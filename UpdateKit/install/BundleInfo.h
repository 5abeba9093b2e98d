#pragma once

#include <QString>

#include <filesystem>
#include <optional>

namespace updatekit {

// String keys of a bundle's Contents/Info.plist (XML plists only), enough to check what an archive holds.
class BundleInfo {
public:
    static std::optional<QString> string(const std::filesystem::path& bundle, const QString& key);
};

} // namespace updatekit
