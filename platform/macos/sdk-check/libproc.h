// Process information (<libproc.h>): a process's executable path.
#pragma once
#include <stdint.h>
#include <sys/types.h>

#define PROC_PIDPATHINFO_MAXSIZE (4 * 1024)

extern "C" {
int proc_pidpath(int pid, void* buffer, uint32_t buffersize);
}
