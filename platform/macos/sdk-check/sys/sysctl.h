// System information (<sys/sysctl.h>), with the management-information-base names Darwin's sysctl(3) documents.
#pragma once
#include <stddef.h>
#include <sys/time.h>
#include <sys/types.h>

#define CTL_KERN 1
#define CTL_HW 6
#define KERN_BOOTTIME 21

extern "C" {
int sysctl(int* name, u_int namelen, void* oldp, size_t* oldlenp, void* newp, size_t newlen);
int sysctlbyname(const char* name, void* oldp, size_t* oldlenp, void* newp, size_t newlen);
}
