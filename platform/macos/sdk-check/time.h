// Dates and times (<time.h>) as ISO C and POSIX declare them.
#pragma once
#include <stddef.h>
#include <sys/types.h>

// Broken-down times (struct tm) and counted times (time_t, timespec) meet in the conversion
// functions here.
#define CLOCKS_PER_SEC 1000000
#define TIME_UTC 1

extern "C" {
struct tm {
    int tm_sec;
    int tm_min;
    int tm_hour;
    int tm_mday;
    // Months count from 0 and tm_year from 1900, so January 2024 is tm_mon 0 and tm_year 124.
    int tm_mon;
    int tm_year;
    int tm_wday;
    int tm_yday;
    int tm_isdst;
    long tm_gmtoff;
    char* tm_zone;
};
struct timespec {
    time_t tv_sec;
    long tv_nsec;
};
typedef enum {
    _CLOCK_REALTIME = 0,
    _CLOCK_MONOTONIC = 6,
    _CLOCK_MONOTONIC_RAW = 4,
    _CLOCK_UPTIME_RAW = 8,
} clockid_t;
// The macros let code test for a clock with #ifdef, which an enumerator alone would not allow.
#define CLOCK_REALTIME _CLOCK_REALTIME
#define CLOCK_MONOTONIC _CLOCK_MONOTONIC
#define CLOCK_MONOTONIC_RAW _CLOCK_MONOTONIC_RAW
#define CLOCK_UPTIME_RAW _CLOCK_UPTIME_RAW

clock_t clock(void);
double difftime(time_t, time_t);
time_t mktime(struct tm*);
time_t time(time_t*);
// Reads the fields as UTC, where mktime reads them as local time.
time_t timegm(struct tm*);
char* asctime(const struct tm*);
char* ctime(const time_t*);
// The result points to storage that a later call may overwrite; gmtime_r fills the caller's struct
// instead.
struct tm* gmtime(const time_t*);
struct tm* localtime(const time_t*);
struct tm* gmtime_r(const time_t*, struct tm*);
struct tm* localtime_r(const time_t*, struct tm*);
size_t strftime(char*, size_t, const char*, const struct tm*);
int timespec_get(struct timespec*, int);
int clock_gettime(clockid_t, struct timespec*);
int nanosleep(const struct timespec*, struct timespec*);
}
