// System parameters (<sys/param.h>).
#pragma once
#include <limits.h>
#include <sys/types.h>

#define MAXPATHLEN 1024
#ifndef PATH_MAX
#define PATH_MAX 1024
#endif
