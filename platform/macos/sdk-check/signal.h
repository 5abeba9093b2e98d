// Signals (<signal.h>) with Darwin's numbers (sigaction(2)).
#pragma once
#include <sys/types.h>

// Gives the signal numbers, dispositions and mask operations, and the calls that install handlers,
// send signals and block them. A handler is set through sigaction, and a sigset_t must be emptied
// or filled before single signals are added or removed.
#define SIGHUP 1
#define SIGINT 2
#define SIGQUIT 3
#define SIGILL 4
#define SIGTRAP 5
#define SIGABRT 6
#define SIGEMT 7
#define SIGFPE 8
#define SIGKILL 9
#define SIGBUS 10
#define SIGSEGV 11
#define SIGSYS 12
#define SIGPIPE 13
#define SIGALRM 14
#define SIGTERM 15
#define SIGCHLD 20
#define SIGXCPU 24
#define SIGXFSZ 25
#define SIGVTALRM 26
#define SIGPROF 27
#define SIGUSR1 30
#define SIGUSR2 31
#define SIGSTOP 17
#define NSIG 32
#define SIG_DFL ((void (*)(int))0)
#define SIG_IGN ((void (*)(int))1)
#define SIG_ERR ((void (*)(int)) - 1)
#define SA_RESTART 0x0002
#define SA_RESETHAND 0x0004
#define SA_SIGINFO 0x0040
#define SIG_BLOCK 1
#define SIG_UNBLOCK 2
#define SIG_SETMASK 3

extern "C" {
typedef int sig_atomic_t;
typedef unsigned int sigset_t;
struct __siginfo;
typedef struct __siginfo siginfo_t;
struct sigaction {
    // Both handlers share storage, so set just one: sa_sigaction when sa_flags has SA_SIGINFO,
    // sa_handler otherwise.
    union {
        void (*sa_handler)(int);
        void (*sa_sigaction)(int, siginfo_t*, void*);
    };
    sigset_t sa_mask;
    int sa_flags;
};
void (*signal(int, void (*)(int)))(int);
int raise(int);
int kill(pid_t, int);
// The last argument receives the previous action, which lets a caller restore it later.
int sigaction(int, const struct sigaction*, struct sigaction*);
int sigemptyset(sigset_t*);
int sigaddset(sigset_t*, int);
int sigdelset(sigset_t*, int);
int sigfillset(sigset_t*);
int sigprocmask(int, const sigset_t*, sigset_t*);
}
