#pragma once

#include <QString>

#include <cstdint>
#include <filesystem>

namespace updatekit {

struct ExtractResult {
    bool ok = false;
    QString error;
};

// Unpacks an update archive (tar, optionally xz- or gzip-compressed) into an empty directory. Every entry must stay
// inside it: absolute paths, "..", links that point outside (followed through the links already unpacked, and all
// walked again once the tree is complete), hard links, devices and FIFOs refuse the whole archive, and so does one
// whose unpacked size exceeds the cap. Modes keep no set-id bits and no write access for group or others. On failure
// the directory may hold a partial tree that the caller removes.
class ArchiveExtractor {
public:
    static constexpr std::uint64_t kMaxUnpackedBytes = 1024ull * 1024 * 1024;

    static ExtractResult extract(const std::filesystem::path& archive, const std::filesystem::path& destination);
};

} // namespace updatekit
