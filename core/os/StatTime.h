#pragma once

#include <ctime>
#include <sys/stat.h>

namespace tavrin::os {

// A stat record's modification time; the field's name differs between the systems.
timespec modificationTimespec(const struct stat& st);

} // namespace tavrin::os
