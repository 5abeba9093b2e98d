// Scheduling (<sched.h>) as POSIX declares it.
#pragma once

extern "C" {
struct sched_param {
    int sched_priority;
    char __opaque[4];
};
int sched_yield(void);
}
