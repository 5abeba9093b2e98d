// Spawning processes (<spawn.h>) as POSIX declares it; Darwin's file actions and attributes are opaque pointers.
#pragma once
#include <signal.h>
#include <sys/types.h>

// Starts a program in a new process from two prepared objects: file actions, which set up its
// descriptors, and attributes, which set its signals, group and session. Each object goes through
// init, its setters, the spawn and then destroy.
#define POSIX_SPAWN_SETSIGMASK 0x0008
#define POSIX_SPAWN_SETSIGDEF 0x0004
#define POSIX_SPAWN_SETPGROUP 0x0002
#define POSIX_SPAWN_SETSID 0x0400
#define POSIX_SPAWN_CLOEXEC_DEFAULT 0x4000

extern "C" {
typedef void* posix_spawnattr_t;
typedef void* posix_spawn_file_actions_t;
// Returns an error number instead of setting errno.
int posix_spawn(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*, char* const argv[],
                char* const envp[]);
int posix_spawn_file_actions_init(posix_spawn_file_actions_t*);
int posix_spawn_file_actions_destroy(posix_spawn_file_actions_t*);
int posix_spawn_file_actions_addopen(posix_spawn_file_actions_t*, int, const char*, int, mode_t);
// File actions run in the order they were added, so a descriptor must be duplicated before it is
// closed.
int posix_spawn_file_actions_adddup2(posix_spawn_file_actions_t*, int, int);
int posix_spawn_file_actions_addclose(posix_spawn_file_actions_t*, int);
int posix_spawn_file_actions_addchdir_np(posix_spawn_file_actions_t*, const char*);
int posix_spawnattr_init(posix_spawnattr_t*);
int posix_spawnattr_destroy(posix_spawnattr_t*);
int posix_spawnattr_setflags(posix_spawnattr_t*, short);
// Has an effect only if POSIX_SPAWN_SETSIGMASK is among the flags.
int posix_spawnattr_setsigmask(posix_spawnattr_t*, const sigset_t*);
int posix_spawnattr_setsigdefault(posix_spawnattr_t*, const sigset_t*);
}
