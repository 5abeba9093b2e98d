// POSIX system services (<unistd.h>).
#pragma once
#include <stddef.h>
#include <sys/types.h>

#define STDIN_FILENO 0
#define STDOUT_FILENO 1
#define STDERR_FILENO 2
// Zero asks only whether the file exists; the other three are bits that combine, as R_OK | W_OK =
// 6.
#define F_OK 0
#define X_OK 1
#define W_OK 2
#define R_OK 4

extern "C" {
int close(int);
// May return fewer bytes than asked for; 0 means end of file and -1 an error, hence the signed
// result.
ssize_t read(int, void*, size_t);
ssize_t pread(int, void*, size_t, off_t);
ssize_t write(int, const void*, size_t);
off_t lseek(int, off_t, int);
int pipe(int[2]);
int dup(int);
int dup2(int, int);
int unlink(const char*);
int unlinkat(int, const char*, int);
int rmdir(const char*);
int access(const char*, int);
int chdir(const char*);
char* getcwd(char*, size_t);
pid_t fork(void);
int execve(const char*, char* const[], char* const[]);
pid_t getpid(void);
pid_t getppid(void);
uid_t getuid(void);
uid_t geteuid(void);
gid_t getgid(void);
int isatty(int);
int fsync(int);
int ftruncate(int, off_t);
unsigned int sleep(unsigned int);
int usleep(useconds_t);
unsigned int alarm(unsigned int);
long sysconf(int);
// Writes no terminating null, so the caller must use the returned length.
ssize_t readlink(const char*, char*, size_t);
int symlink(const char*, const char*);
int getpeereid(int, uid_t*, gid_t*);
// Skips atexit handlers and stdio flushing, which a forked child must not repeat for its parent.
[[noreturn]] void _exit(int);
}
