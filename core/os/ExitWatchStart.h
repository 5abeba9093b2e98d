#pragma once

namespace tavrin::os {

// How a watch on a process's exit starts where the kernel answers twice (a kqueue on the Mac): first the
// registration for the exit event (registerError: 0 when it took, else its errno), then signal 0 to the process
// (probeError: 0 when it reached it, else its errno). The probe comes after the registration, so an exit between
// the two is either seen by the probe or delivered as the event.
enum class ExitWatchStart {
    watching, // the exit event will come
    exited,   // the process is gone already
    failed,   // the kernel would not watch it
};

ExitWatchStart exitWatchStart(int registerError, int probeError);

} // namespace tavrin::os
