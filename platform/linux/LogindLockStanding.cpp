#include "platform/linux/LogindLockStanding.h"

namespace tavrin {

namespace {

// A bus error as the user and the log see it: its first line (a service's error may carry a whole traceback).
std::string shown(const std::string& error) {
    return error.substr(0, error.find('\n'));
}

} // namespace

LogindLockStanding::LogindLockStanding(Scheduler& scheduler, Hooks hooks)
    : scheduler_(scheduler), hooks_(std::move(hooks)) {}

void LogindLockStanding::log(const std::string& line) const {
    if (hooks_.log) {
        hooks_.log(line);
    }
}

void LogindLockStanding::start() {
    watching_ = true;
    inactive_ = false;
    grace_.reset();
    recheck_.reset();
}

void LogindLockStanding::stop() {
    watching_ = false;
    inactive_ = false;
    grace_.reset();
    recheck_.reset();
}

void LogindLockStanding::lose(const std::string& reason) {
    stop();
    log("lid-switch lock: lost (" + reason + ")");
    hooks_.report({OverrideStanding::Change::lost, reason});
}

void LogindLockStanding::sessionActiveChanged(bool active) {
    if (!watching_ || active == !inactive_) {
        return;
    }
    if (!active) {
        inactive_ = true;
        log("lid-switch lock: the session is no longer active; logind does not honour the lock now");
        if (!blind()) {
            hooks_.report({OverrideStanding::Change::notHonoured, kInactiveReason});
        }
        return;
    }
    inactive_ = false;
    log("lid-switch lock: the session is active again; checking the locks");
    if (blind()) {
        return; // checked when the bus or logind is back
    }
    std::string error;
    if (hooks_.reclaim(error) == Reclaim::failed) {
        lose("The login session came back to the front, but logind did not give Tavrin its lid lock again (" +
             shown(error) + "). Tavrin disarmed, so closing the lid suspends the laptop as usual.");
        return;
    }
    hooks_.report({OverrideStanding::Change::honouredAgain, kActiveAgainReason});
}

void LogindLockStanding::goBlind(const std::string& line) {
    if (!watching_ || blind()) {
        return;
    }
    toldWaiting_ = false;
    log(line + "; lid, battery and sleep events cannot arrive: restoring them within " +
        std::to_string(kRestoreGrace.count()) + " s or disarming");
    grace_ = Timer(scheduler_, scheduler_.after(kRestoreGrace, [this] {
        grace_.release();
        graceExpired();
    }));
}

void LogindLockStanding::busLost() {
    goBlind("lid-switch lock: the system bus went away while armed");
}

void LogindLockStanding::logindLeft() {
    goBlind("lid-switch lock: logind left the system bus while armed");
}

void LogindLockStanding::busBack() {
    recover("the system bus");
}

void LogindLockStanding::logindArrived() {
    recover("logind");
}

void LogindLockStanding::recover(const char* what) {
    if (!watching_) {
        return;
    }
    const bool wasBlind = blind();
    std::string error;
    const Reclaim reclaimed = hooks_.reclaim(error);
    if (reclaimed == Reclaim::failed) {
        if (wasBlind) {
            // logind may come after the bus, or answer a moment after it owns its name; the grace decides.
            if (!toldWaiting_) {
                toldWaiting_ = true;
                log(std::string("lid-switch lock: ") + what + " is back, but the locks are not yet (" + shown(error) +
                    "); asking again each second");
            }
            recheck_ = Timer(scheduler_, scheduler_.after(kRecheck, [this, what] {
                recheck_.release();
                recover(what);
            }));
            return;
        }
        lose("logind restarted and did not give Tavrin its lid lock again (" + shown(error) +
             "). Tavrin disarmed, so closing the lid suspends the laptop as usual.");
        return;
    }
    grace_.reset();
    recheck_.reset();
    log(std::string("lid-switch lock: ") + what + " is back; " +
        (reclaimed == Reclaim::stood ? "the locks stand" : "the locks are taken again") +
        (wasBlind ? "; lid, battery and sleep events restored" : ""));
    const std::optional<bool> active = hooks_.sessionActive ? hooks_.sessionActive() : std::nullopt;
    if (active == false) {
        const bool told = inactive_;
        inactive_ = true;
        if (!told || wasBlind) {
            hooks_.report({OverrideStanding::Change::notHonoured, kInactiveReason});
        }
        return;
    }
    const bool wasInactive = inactive_;
    inactive_ = false;
    if (reclaimed == Reclaim::retaken) {
        hooks_.report({OverrideStanding::Change::honouredAgain, kRetakenReason});
    } else if (wasInactive) {
        hooks_.report({OverrideStanding::Change::honouredAgain, kActiveAgainReason});
    }
}

void LogindLockStanding::graceExpired() {
    if (!watching_) {
        return;
    }
    lose("The system bus or logind went away and did not come back with Tavrin's lid lock within " +
         std::to_string(kRestoreGrace.count()) +
         " seconds, so Tavrin could not watch the lid, the battery and sleep any more. It disarmed, so closing the "
         "lid suspends the laptop as usual.");
}

} // namespace tavrin
