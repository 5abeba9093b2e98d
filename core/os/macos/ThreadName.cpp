#include "core/os/ThreadName.h"

#include <pthread.h>

namespace tavrin::os {

void nameCurrentThread(const std::string& name) {
    ::pthread_setname_np(name.c_str());
}

} // namespace tavrin::os
