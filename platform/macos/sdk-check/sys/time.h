// Time of day (<sys/time.h>) as POSIX declares it.
#pragma once
#include <sys/types.h>
#include <time.h>

extern "C" {
struct timeval {
    time_t tv_sec;
    suseconds_t tv_usec;
};
int gettimeofday(struct timeval*, void*);
}
