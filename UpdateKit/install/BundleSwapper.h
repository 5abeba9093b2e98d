#pragma once

#include <QString>

#include <filesystem>
#include <functional>

namespace updatekit {

struct SwapResult {
    bool ok = false;
    QString error;
};

// Puts a staged bundle in place of the installed one so that the installed path always holds a whole, runnable
// bundle: the two are exchanged in one step where the file system can, else the old one is renamed aside first and
// renamed back if the new one cannot follow. The old bundle is removed only after the new one is in place.
class BundleSwapper {
public:
    // Test seam: runs between the steps of the two-rename fallback; returning false simulates a failure there.
    using StepHook = std::function<bool(const char* step)>;

    static SwapResult swap(const std::filesystem::path& staged, const std::filesystem::path& installed,
                           const StepHook& hook = {});
};

} // namespace updatekit
