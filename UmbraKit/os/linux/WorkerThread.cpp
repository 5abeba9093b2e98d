/*
 * Sets the calling Linux thread's name and timer slack.
 */
#include "UmbraKit/os/WorkerThread.h"

#include <pthread.h>
#include <sys/prctl.h>

namespace umbra::os {

void nameCurrentThread(const std::string& label) {
    pthread_setname_np(pthread_self(), label.substr(0, 15).c_str()); // the kernel keeps 15 characters
}

void applyTimerLeeway(std::chrono::nanoseconds leeway) {
    // Zero would reset the slack to the thread's default; a negative count would wrap to a huge
    // unsigned value.
    if (leeway.count() > 0) {
        prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(leeway.count()), 0, 0, 0);
    }
}

} // namespace umbra::os
