#pragma once

#include "Tavrin/override/TavrinController.h"
#include "Tavrin/ports/LidSleepOverride.h"

namespace tavrin {

// The outcome of the launch's look at the pid file an earlier instance may have left.
enum class LaunchRecoveryResult {
    clean,        // no pid file, or an unparsable one (deleted)
    uncleanExit,  // a dead instance's pid file; a fresh-connection clear was attempted
    liveInstance, // the pid file names a running instance of this application
};

namespace LaunchRecovery {

// Reads the pid file; clears the override through a fresh clear when a dead instance left it behind.
// Without the single-instance lock (another instance holds it) nothing is cleared or removed: the result is
// liveInstance, and the pid file is read only to name the running instance in the log.
LaunchRecoveryResult recoverFromUncleanExit(LidSleepOverride& lidSleepOverride, const LogFn& log,
                                            bool holdsInstanceLock = true);

} // namespace LaunchRecovery

} // namespace tavrin
