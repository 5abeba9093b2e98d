// BundleRelauncher::open on Linux: start the bundle's executable detached, as the open tool would start the app.
#include "watchdog/BundleRelauncher.h"

#include "core/BundleLocator.h"
#include "core/os/DetachedSpawn.h"

#include <cstring>

namespace tavrin {

BundleRelauncher::OpenOutcome BundleRelauncher::open(const std::filesystem::path& bundle) {
    const std::filesystem::path executable = BundleLocator::executablePath(bundle);
    if (executable.empty()) {
        return {false, false, "the bundle's executable name is not a plain file name"};
    }
    // The marker that makes the application exit at once is for the agent's own process, never for the instance
    // it starts.
    const os::DetachedSpawnResult spawned =
        os::spawnDetached(executable.string(), {}, os::environmentWithout({"TAVRIN_WATCHDOG"}));
    if (spawned.error != 0) {
        return {false, false, std::strerror(spawned.error)};
    }
    return {true, true, {}};
}

} // namespace tavrin
