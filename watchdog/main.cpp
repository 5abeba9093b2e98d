// TavrinWatchdog: follows the application through its pid file and relaunches it after an unclean exit. Takes no
// arguments, prints nothing and always exits with status 0.
#include "core/os/ProcessInfo.h"
#include "watchdog/SystemWatchdogClock.h"
#include "watchdog/SystemWatchdogHost.h"
#include "watchdog/WatchdogRun.h"

#include <csignal>
#include <unistd.h>

int main() {
    // An ignored SIGCHLD inherited from whoever started us would make the opener's exit status unreadable.
    std::signal(SIGCHLD, SIG_DFL);
    try {
        const std::string self = tavrin::os::executablePath(::getpid()).value_or(std::string());
        tavrin::SystemWatchdogClock clock;
        tavrin::SystemWatchdogHost host(self);
        tavrin::WatchdogRun(clock, host).run();
    } catch (...) {
        // Nothing may reach standard error, and the agent's exit status stays 0 whatever happened.
    }
    return 0;
}
