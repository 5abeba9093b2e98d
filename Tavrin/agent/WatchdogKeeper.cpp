/*
 * Follows a watchdog process by pid and restarts it when it exits while the pid file still names
 * this instance. Control runs in a circle: follow() waits for the exit, exited() judges it,
 * scheduleRestart() sets a timer, and kickstart() and poll() look for the new process. From there
 * cameBack() returns to follow(), while didNotComeBack() uses up another restart. Callbacks reach
 * the keeper through a shared slot that holds its address.
 */
#include "Tavrin/agent/WatchdogKeeper.h"

#include "Tavrin/agent/RelaunchAgentController.h"

#include <utility>

namespace tavrin {

namespace {

std::string wholeSeconds(std::chrono::microseconds d) {
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(d).count());
}

} // namespace

WatchdogKeeper::WatchdogKeeper(Dependencies deps)
    : deps_(std::move(deps)), self_(std::make_shared<WatchdogKeeper*>(this)) {}

// The slot is cleared before the timer and the watch go, so a callback that runs during the
// teardown finds null; one that comes later fails to lock the slot.
WatchdogKeeper::~WatchdogKeeper() {
    *self_ = nullptr;
    timer_.reset();
    watch_.reset();
}

std::function<void()> WatchdogKeeper::guarded(std::function<void(WatchdogKeeper&)> fn) {
    return [weak = std::weak_ptr<WatchdogKeeper*>(self_), fn = std::move(fn)] {
        if (const auto self = weak.lock(); self && *self) {
            fn(**self);
        }
    };
}

void WatchdogKeeper::follow(int pid) {
    timer_.reset();
    followedSince_ = deps_.clock.uptime();
    const std::function<void()> onExit = guarded([pid](WatchdogKeeper& k) { k.exited(pid); });
    watch_ = deps_.processExits.watch(pid, onExit);
}

void WatchdogKeeper::exited(int pid) {
    watch_.reset();
    if (!deps_.watchedByPidFile()) {
        deps_.log("relaunch agent: watchdog (pid " + std::to_string(pid) + ") stood down; not restarting it");
        return;
    }
    // Only a run of at least 300 s clears the count; merely coming back does not, so a watchdog
    // that dies soon after each restart still reaches the limit.
    if (deps_.clock.uptime() - followedSince_ >= stableRun) {
        restarts_ = 0;
    }
    deps_.log("relaunch agent: watchdog (pid " + std::to_string(pid) + ") exited without standing down");
    scheduleRestart();
}

void WatchdogKeeper::scheduleRestart() {
    if (restarts_ >= maxRestarts) {
        // gaveUp_ is never cleared, so onGaveUp is called at most once per keeper.
        if (!gaveUp_) {
            gaveUp_ = true;
            deps_.log("relaunch agent: watchdog keeps exiting; running without relaunch protection");
            deps_.onGaveUp(RelaunchAgentController::couldNotStartReport);
        }
        return;
    }
    // The count is read before it is raised: with restarts_ at 1 the pause is 1 s * 2 = 2 s, and
    // the log says restart 2 of 3.
    const std::chrono::microseconds pause = firstPause * (1 << restarts_);
    ++restarts_;
    deps_.log("relaunch agent: kickstarting the watchdog again in " + wholeSeconds(pause) + "s (restart " +
              std::to_string(restarts_) + " of " + std::to_string(maxRestarts) + ")");
    timer_ = Timer(deps_.scheduler, deps_.scheduler.after(pause, guarded([](WatchdogKeeper& k) {
                                                              // Has to come before kickstart(), whose path can
                                                              // store a new timer in timer_; releasing afterwards
                                                              // could hit that one.
                                                              k.timer_.release();
                                                              k.kickstart();
                                                          })));
}

void WatchdogKeeper::kickstart() {
    // Taken before the request, so the time the kickstart needs counts towards the 3 s.
    const std::chrono::microseconds deadline = deps_.clock.uptime() + watchdogWait;
    const bool requested =
        deps_.agentService.kickstartLater([weak = std::weak_ptr<WatchdogKeeper*>(self_), deadline](int status) {
            if (const auto self = weak.lock(); self && *self) {
                if (status != 0) {
                    (*self)->deps_.log("relaunch agent: kickstart exited " + std::to_string(status));
                }
                (*self)->poll(deadline);
            }
        });
    if (!requested) {
        deps_.log("relaunch agent: kickstart exited -1");
        didNotComeBack();
    }
}

void WatchdogKeeper::poll(std::chrono::microseconds deadline) {
    const bool requested = deps_.agentService.watchdogLater(
        [weak = std::weak_ptr<WatchdogKeeper*>(self_), deadline](const WatchdogProcess& watchdog) {
            const auto self = weak.lock();
            if (!self || !*self) {
                return;
            }
            WatchdogKeeper& k = **self;
            // A running watchdog without a positive pid cannot be followed, so it is polled again
            // until the deadline.
            if (watchdog.running && watchdog.pid > 0) {
                k.cameBack(watchdog.pid);
            } else if (k.deps_.clock.uptime() >= deadline) {
                k.didNotComeBack();
            } else {
                k.timer_ = Timer(k.deps_.scheduler,
                                 k.deps_.scheduler.after(pollInterval, k.guarded([deadline](WatchdogKeeper& k2) {
                                     k2.timer_.release();
                                     k2.poll(deadline);
                                 })));
            }
        });
    if (!requested) {
        didNotComeBack();
    }
}

void WatchdogKeeper::cameBack(int pid) {
    deps_.log("relaunch agent: watchdog running again (pid " + std::to_string(pid) + ")");
    follow(pid);
}

void WatchdogKeeper::didNotComeBack() {
    deps_.log("relaunch agent: watchdog did not come back after kickstart");
    scheduleRestart();
}

} // namespace tavrin
