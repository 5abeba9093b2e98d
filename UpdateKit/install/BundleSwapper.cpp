#include "UpdateKit/install/BundleSwapper.h"

#include "UpdateKit/os/ExchangePaths.h"

#include <cerrno>
#include <cstring>
#include <system_error>

namespace updatekit {

namespace {

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

std::filesystem::path asidePath(const std::filesystem::path& installed) {
    std::filesystem::path aside = installed;
    aside += ".old";
    std::error_code ignored;
    for (int n = 1; std::filesystem::symlink_status(aside, ignored).type() != std::filesystem::file_type::not_found;
         ++n) {
        aside = installed;
        aside += ".old" + std::to_string(n);
    }
    return aside;
}

} // namespace

SwapResult BundleSwapper::swap(const std::filesystem::path& staged, const std::filesystem::path& installed,
                               const StepHook& hook) {
    std::error_code ec;
    if (!std::filesystem::is_directory(staged, ec)) {
        return {false, QStringLiteral("the unpacked update is missing")};
    }
    const bool useHook = static_cast<bool>(hook);
    if (!useHook && std::filesystem::exists(installed, ec)) {
        if (os::exchangePaths(staged, installed) == 0) {
            // The old bundle now sits where the staged one was.
            std::filesystem::remove_all(staged, ec);
            return {true, {}};
        }
    }

    const std::filesystem::path aside = asidePath(installed);
    const bool hadInstalled = std::filesystem::exists(installed, ec);
    if (hadInstalled && ::rename(installed.c_str(), aside.c_str()) != 0) {
        return {false, QStringLiteral("the installed copy cannot be moved aside: %1").arg(errnoText(errno))};
    }
    const bool stepOk = !useHook || hook("moved-aside");
    if (!stepOk || ::rename(staged.c_str(), installed.c_str()) != 0) {
        const int error = stepOk ? errno : EIO;
        if (hadInstalled && ::rename(aside.c_str(), installed.c_str()) != 0) {
            return {false, QStringLiteral("the update could not be put in place (%1) and the old copy stays at %2")
                               .arg(errnoText(error), QString::fromStdString(aside.string()))};
        }
        return {false, QStringLiteral("the update could not be put in place: %1").arg(errnoText(error))};
    }
    if (hadInstalled) {
        std::filesystem::remove_all(aside, ec);
    }
    return {true, {}};
}

} // namespace updatekit
