// Waiting for children (<sys/wait.h>) with the status macros of POSIX in Darwin's encoding.
#pragma once
#include <sys/types.h>

#define WNOHANG 0x00000001
#define _WSTATUS(x) ((x)&0177)
#define WIFEXITED(x) (_WSTATUS(x) == 0)
#define WEXITSTATUS(x) (((x) >> 8) & 0x000000ff)
#define WIFSIGNALED(x) (_WSTATUS(x) != 0177 && _WSTATUS(x) != 0)
#define WTERMSIG(x) (_WSTATUS(x))

extern "C" {
pid_t waitpid(pid_t, int*, int);
}
