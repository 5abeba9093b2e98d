// Darwin's additions to <limits.h>; the compiler's own header defines the integer limits and reaches this one.
#pragma once

#define PATH_MAX 1024
#define SSIZE_MAX 9223372036854775807L
