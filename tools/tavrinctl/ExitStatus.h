#pragma once

namespace tavrinctl {

// The exit statuses, as the help text lists them.
enum ExitStatus : int {
    kExitDone = 0,       // done (status: armed)
    kExitRefused = 1,    // Tavrin refused, or gave no usable answer; the reason is on stderr
    kExitUsage = 2,      // the command line is wrong
    kExitNotRunning = 3, // Tavrin is not running or could not be started (status: not armed)
};

} // namespace tavrinctl
