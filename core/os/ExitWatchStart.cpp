#include "core/os/ExitWatchStart.h"

#include <cerrno>

namespace tavrin::os {

ExitWatchStart exitWatchStart(int registerError, int probeError) {
    if (registerError == ESRCH) {
        return ExitWatchStart::exited;
    }
    if (registerError != 0) {
        return ExitWatchStart::failed;
    }
    // Only a process that is not there is gone: EPERM is another user's process, which still runs.
    return probeError == ESRCH ? ExitWatchStart::exited : ExitWatchStart::watching;
}

} // namespace tavrin::os
