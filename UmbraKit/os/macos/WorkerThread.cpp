#include "UmbraKit/os/WorkerThread.h"

#include <pthread.h>

namespace umbra::os {

void nameCurrentThread(const std::string& label) {
    pthread_setname_np(label.c_str());
}

// Darwin has no per-thread timer slack; its timers coalesce on their own.
void applyTimerLeeway(std::chrono::nanoseconds) {}

} // namespace umbra::os
