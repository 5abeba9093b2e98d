#include "Tavrin/app/LaunchRecovery.h"

#include "core/PidFile.h"

#include <unistd.h>

#include <optional>
#include <string>

namespace tavrin::LaunchRecovery {

LaunchRecoveryResult recoverFromUncleanExit(LidSleepOverride& lidSleepOverride, const LogFn& log) {
    // Only a regular file is read, and without blocking, so that something odd in its place cannot stall the launch.
    const auto text = PidFile::readText();
    if (!text) {
        return LaunchRecoveryResult::clean;
    }
    const auto record = PidFile::parse(*text);
    if (!record) {
        PidFile::remove();
        return LaunchRecoveryResult::clean;
    }
    // A record naming this very process is an earlier instance whose pid was reused, not a second instance.
    if (record->pid != static_cast<std::int32_t>(::getpid()) && PidFile::isLiveTavrin(*record)) {
        log("launch: pid file present, pid " + std::to_string(record->pid) + " is a live Tavrin instance");
        return LaunchRecoveryResult::liveInstance;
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
