#include "core/os/ThreadName.h"

#include <pthread.h>

namespace tavrin::os {

void nameCurrentThread(const std::string& name) {
    ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str()); // longer names are refused, not cut
}

} // namespace tavrin::os
