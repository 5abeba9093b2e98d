#pragma once

#include "core/PidFileRecord.h"
#include "watchdog/WatchdogClock.h"
#include "watchdog/WatchdogHost.h"

#include <chrono>
#include <optional>

namespace tavrin {

// The watchdog's one sequential flow: start, find the application through its pid file, wait for it to exit, tell
// a clean exit from an unclean one, relaunch within the crash-loop limit, and stand down.
class WatchdogRun {
public:
    // Why the run ended; the process exits with status 0 whatever the reason.
    enum class StandDown {
        predatesBoot,   // a dead instance's pid file from before this boot was removed
        noPidFile,      // no pid file by the start deadline
        exitedCleanly,  // the application removed its pid file
        crashLoop,      // the crash-loop guard refused a relaunch
        relaunchFailed, // the bundle could not be opened
    };

    static constexpr std::chrono::milliseconds startWait{15'000};
    static constexpr std::chrono::milliseconds findPollInterval{1'000};
    static constexpr std::chrono::milliseconds pauseAfterExit{200};
    static constexpr std::chrono::milliseconds relaunchWait{30'000};
    static constexpr std::chrono::milliseconds relaunchPollInterval{500};

    WatchdogRun(WatchdogClock& clock, WatchdogHost& host);

    StandDown run();

private:
    bool pidFilePredatesBoot();
    // Reads the pid file until it yields a record or the start deadline passes (then logs and returns none).
    std::optional<PidFileRecord> findApp();
    // Polls for a pid file naming a pid other than the dead one, for at most relaunchWait.
    void awaitRelaunched(std::int32_t deadPid);

    WatchdogClock& clock_;
    WatchdogHost& host_;
    std::chrono::steady_clock::time_point startDeadline_;
};

} // namespace tavrin
