/*
 * Follows one application instance at a time and takes the pid file left after its exit as the
 * verdict: gone means clean, still naming the same pid means unclean, naming another pid means a
 * new instance to follow. An unclean exit must pass the crash-loop guard before the bundle is
 * opened, and the loop then picks up the new record. The clock and host are held by reference and
 * must outlive the run.
 */
#include "watchdog/WatchdogRun.h"

#include "core/CrashLoopGuard.h"

#include <string>

namespace tavrin {

WatchdogRun::WatchdogRun(WatchdogClock& clock, WatchdogHost& host) : clock_(clock), host_(host) {}

WatchdogRun::StandDown WatchdogRun::run() {
    host_.log("watchdog: started (pid " + std::to_string(host_.ownPid()) + ")");

    if (pidFilePredatesBoot()) {
        host_.log("watchdog: pid file predates this boot; clearing it and standing down");
        host_.removePidFile();
        return StandDown::predatesBoot;
    }

    CrashLoopGuard guard(CrashLoopGuard::watchdogMaxRelaunches, CrashLoopGuard::watchdogWindowSeconds,
                         host_.loadHistory());
    // Set once and never renewed: after an application has run for an hour, findApp still reads
    // the file once but no longer waits.
    startDeadline_ = clock_.steadyNow() + startWait;

    std::optional<PidFileRecord> current = findApp();
    while (current) {
        const PidFileRecord watched = *current;

        // A record whose process is not live skips the wait and goes straight to the pid file
        // check.
        if (host_.isLiveTavrin(watched)) {
            clock_.waitForExit(watched.pid);
            clock_.sleepFor(pauseAfterExit);
        }

        const std::optional<PidFileRecord> after = host_.readPidFile();
        if (after && after->pid != watched.pid) {
            // Another instance has replaced the pid file: follow it without relaunching anything.
            current = host_.readPidFile();
            if (!current) {
                current = findApp();
            }
            continue;
        }
        // No record has two meanings: a missing file is a clean exit, while a file that exists but
        // yields no record falls through to the relaunch.
        if (!after) {
            if (!host_.pidFileExists()) {
                host_.log("watchdog: app exited cleanly; standing down");
                return StandDown::exitedCleanly;
            }
            host_.log("watchdog: pid file unreadable after exit; treating as unclean");
        }

        const auto wallNow = clock_.wallNow();
        if (!guard.permitRelaunch(RelaunchTime(wallNow))) {
            const auto window = static_cast<long long>(guard.window());
            host_.log("watchdog: crash loop detected (" + std::to_string(guard.maxRelaunches()) + " relaunches in " +
                      std::to_string(window) + "s); standing down");
            return StandDown::crashLoop;
        }
        host_.saveHistory(guard.history());
        host_.log("watchdog: app pid " + std::to_string(watched.pid) +
                  " died with pid file present (unclean); relaunching");
        if (!host_.relaunch()) {
            host_.log("watchdog: relaunch failed; standing down");
            return StandDown::relaunchFailed;
        }
        awaitRelaunched(watched.pid);

        // If the dead instance's record is still there, the next round finds it not live, skips
        // the wait and asks the guard again, so repeated failures end at the crash-loop limit.
        current = host_.readPidFile();
        if (!current) {
            current = findApp();
        }
    }
    return StandDown::noPidFile;
}

bool WatchdogRun::pidFilePredatesBoot() {
    const std::optional<PidFileRecord> record = host_.readPidFile();
    if (!record || host_.isLiveTavrin(*record)) {
        return false;
    }
    const std::optional<std::chrono::system_clock::time_point> boot = host_.bootTime();
    // A boot time under one second after the epoch is treated as unknown, so the pid file is kept.
    if (!boot || *boot < std::chrono::system_clock::time_point(std::chrono::seconds(1))) {
        return false;
    }
    const std::optional<std::chrono::system_clock::time_point> modified = host_.pidFileModified();
    // Strictly earlier: with a boot at 10:00:00, a file from 09:59:59 is stale and one from
    // 10:00:00 is not.
    return modified && *modified < *boot;
}

std::optional<PidFileRecord> WatchdogRun::findApp() {
    while (true) {
        if (std::optional<PidFileRecord> record = host_.readPidFile()) {
            return record;
        }
        if (clock_.steadyNow() >= startDeadline_) {
            host_.log("watchdog: no app pid file; standing down");
            return std::nullopt;
        }
        clock_.sleepFor(findPollInterval);
    }
}

void WatchdogRun::awaitRelaunched(std::int32_t deadPid) {
    const auto until = clock_.steadyNow() + relaunchWait;
    while (true) {
        const std::optional<PidFileRecord> record = host_.readPidFile();
        // After an unclean exit the old file can still be in place, so a readable record alone
        // does not prove that the new instance is up.
        if (record && record->pid != deadPid) {
            return;
        }
        if (clock_.steadyNow() >= until) {
            host_.log("watchdog: relaunched app wrote no pid file within 30s");
            return;
        }
        clock_.sleepFor(relaunchPollInterval);
    }
}

} // namespace tavrin
