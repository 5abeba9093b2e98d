#include "Tavrin/app/AppDelegate.h"

#include "Tavrin/app/TerminationSignals.h"
#include "core/PidFile.h"

namespace tavrin {

void AppDelegate::installTerminationHandlers(std::function<void()> onQuit) {
    terminationSignals_ = TerminationSignals::install(std::move(onQuit));
}

void AppDelegate::applicationWillTerminate() {
    if (terminated_) {
        return;
    }
    terminated_ = true;
    TerminationSignals::cancelAlarm();
    kernelRestoreRetryTimer_.reset();
    watchdogKeeper_.reset(); // the watchdog's stand-down after this exit is expected
    stallGraceTimer_.reset();
    if (lidDriver_) {
        lidDriver_->stop();
    }

    // Leases do not outlive the process; their callers hear it now rather than from a closed connection.
    leases_->endAll("Tavrin quit");

    if (isDuplicateInstance_) {
        log("duplicate-instance exit (shared state untouched)");
        return;
    }

    if (!clearOverride()) {
        notificationPoster_.postKernelRestoreFailed();
        log("exit with kernel flag clear FAILED; pid recovery marker intentionally preserved");
        return;
    }
    PidFile::remove();
    log("clean exit");
    // An update downloaded on its own replaces the bundle only now, when nothing of it runs any more.
    updater_.applicationWillTerminate();
}

} // namespace tavrin
