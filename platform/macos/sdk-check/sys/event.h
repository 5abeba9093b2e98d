// Kernel event queues (<sys/event.h>), with the filters and flags Darwin's kqueue(2) documents.
#pragma once
#include <stdint.h>
#include <sys/types.h>
#include <time.h>

// Lets one descriptor wait on many sources. A caller creates the queue with kqueue, fills change
// records with EV_SET and passes them to kevent, which applies them and returns pending events in
// the same record type.
#define EVFILT_READ (-1)
#define EVFILT_WRITE (-2)
#define EVFILT_PROC (-5)
#define EV_ADD 0x0001
#define EV_DELETE 0x0002
#define EV_ENABLE 0x0004
#define EV_ONESHOT 0x0010
#define EV_CLEAR 0x0020
#define EV_EOF 0x8000
#define EV_ERROR 0x4000
#define NOTE_EXIT 0x80000000U

extern "C" {
// A source is identified by ident and filter together, so read and write interest in one
// descriptor are two separate registrations.
struct kevent {
    uintptr_t ident;
    int16_t filter;
    uint16_t flags;
    uint32_t fflags;
    intptr_t data;
    void* udata;
};
// Stores the target in a local pointer so that its expression is evaluated once, and the do-while
// makes the macro a single statement. The struct keyword is needed because kevent also names a
// function.
#define EV_SET(kevp, a, b, c, d, e, f)                                                                                 \
    do {                                                                                                               \
        struct kevent* __kevp__ = (kevp);                                                                              \
        __kevp__->ident = (a);                                                                                         \
        __kevp__->filter = (b);                                                                                        \
        __kevp__->flags = (c);                                                                                         \
        __kevp__->fflags = (d);                                                                                        \
        __kevp__->data = (e);                                                                                          \
        __kevp__->udata = (f);                                                                                         \
    } while (0)
int kqueue(void);
// A null timeout waits without limit, and a zero one polls.
int kevent(int kq, const struct kevent* changelist, int nchanges, struct kevent* eventlist, int nevents,
           const struct timespec* timeout);
}
