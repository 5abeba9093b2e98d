#include "Tavrin/app/LaunchRecovery.h"

#include "core/PidFile.h"

#include <unistd.h>

#include <optional>
#include <string>

namespace tavrin::LaunchRecovery {

LaunchRecoveryResult recoverFromUncleanExit(LidSleepOverride& lidSleepOverride, const LogFn& log,
                                            bool holdsInstanceLock) {
    // Only a regular file is read, and without blocking, so that something odd in its place cannot stall the launch.
    const auto text = PidFile::readText();
    const auto record = text ? PidFile::parse(*text) : std::nullopt;
    // A record naming this very process is an earlier instance whose pid was reused, not a second instance.
    const bool namesLiveInstance =
        record && record->pid != static_cast<std::int32_t>(::getpid()) && PidFile::isLiveTavrin(*record);
    if (namesLiveInstance) {
        log("launch: pid file present, pid " + std::to_string(record->pid) + " is a live Tavrin instance");
    }
    // The lock's holder may not have written its pid file yet, and a file left by a dead instance is its to
    // recover: this process touches neither.
    if (namesLiveInstance || !holdsInstanceLock) {
        return LaunchRecoveryResult::liveInstance;
    }
    if (!text) {
        return LaunchRecoveryResult::clean;
    }
    if (!record) {
        PidFile::remove();
        return LaunchRecoveryResult::clean;
    }
    log("launch: recovering from unclean exit of pid " + std::to_string(record->pid) + "; clearing tavrin kernel flag");
    if (TavrinController::clearWithFreshConnection(lidSleepOverride)) {
        PidFile::remove();
    } else {
        log("launch recovery: one-shot kernel flag clear FAILED");
    }
    return LaunchRecoveryResult::uncleanExit;
}

} // namespace tavrin::LaunchRecovery
