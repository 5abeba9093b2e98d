#include "core/os/StatTime.h"

namespace tavrin::os {

timespec modificationTimespec(const struct stat& st) {
    return st.st_mtim;
}

} // namespace tavrin::os
