#pragma once

#include "Tavrin/ports/LidSleepOverride.h"
#include "Tavrin/ports/Scheduler.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace tavrin {

// What happens to a held logind lid lock when its world changes, apart from the bus: logind honours the lock only
// for the session in front, hears nothing while the system bus is away, and forgets it when it restarts without
// restoring it. Each event becomes a standing for the user, a check of the locks, or, when they cannot be had back
// within the grace, the loss that makes the application disarm. Doubt resolves towards disarmed. Main thread.
class LogindLockStanding {
public:
    static constexpr std::chrono::seconds kRestoreGrace{10};
    // While the grace runs, a bus or logind that is back without the locks yet is asked again this often (a
    // service may own its name a moment before it answers).
    static constexpr std::chrono::seconds kRecheck{1};

    enum class Reclaim {
        stood,   // logind lists the locks as ours
        retaken, // they were gone and are held again
        failed,  // they could not be had
    };
    struct Hooks {
        // Checks that logind lists our locks and takes a missing one again.
        std::function<Reclaim(std::string& error)> reclaim;
        // The session's Active property; none when it cannot be read.
        std::function<std::optional<bool>()> sessionActive;
        std::function<void(const OverrideStanding&)> report;
        std::function<void(const std::string& line)> log;
    };

    static constexpr const char* kInactiveReason =
        "This login session is no longer the one in front (another user or a lock screen on another seat is), and "
        "logind keeps the lid awake only for that one: closing the lid now would suspend the laptop. Tavrin holds "
        "the lid again when you come back.";
    static constexpr const char* kActiveAgainReason = "This login session is in front again; the lid is held.";
    static constexpr const char* kRetakenReason =
        "logind restarted without Tavrin's lid lock; Tavrin took it again, and the lid is held.";

    // The scheduler and the hooks' targets must outlive the standing.
    LogindLockStanding(Scheduler& scheduler, Hooks hooks);

    // The lock was taken: watching from now, in an active session.
    void start();
    // The lock was released: nothing more is told.
    void stop();
    bool watching() const { return watching_; }
    // Blind: the bus or logind is away and the grace runs.
    bool blind() const { return grace_.active(); }
    bool inactive() const { return inactive_; }

    void sessionActiveChanged(bool active);
    void busLost();
    void busBack();
    void logindLeft();
    void logindArrived();

private:
    void goBlind(const std::string& line);
    // After the bus or logind came back: the locks checked, the session looked at again.
    void recover(const char* what);
    void graceExpired();
    void lose(const std::string& reason);
    void log(const std::string& line) const;

    Scheduler& scheduler_;
    Hooks hooks_;
    bool watching_ = false;
    bool inactive_ = false;
    Timer grace_;
    Timer recheck_;
    // Whether this blind spell has logged its waiting once.
    bool toldWaiting_ = false;
};

} // namespace tavrin
