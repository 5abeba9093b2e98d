// POSIX threads (<pthread.h>) with Darwin's opaque sizes on arm64 and its one-argument pthread_setname_np.
#pragma once
#include <sched.h>
#include <sys/types.h>
#include <time.h>

// Declares threads, mutexes, condition variables, read-write locks, one-time initialisation and
// thread-specific data, with storage sizes spelled out so that callers can embed the objects by
// value. A synchronisation object must be set up by its static initializer or init call before
// use, and must not be copied or moved while in use. The calls that create, lock or wait return an
// error number directly, zero for success, instead of setting errno. A condition variable is
// paired with a mutex, which the wait releases while it sleeps and holds again when it returns.
#define PTHREAD_MUTEX_NORMAL 0
#define PTHREAD_MUTEX_ERRORCHECK 1
#define PTHREAD_MUTEX_RECURSIVE 2
#define PTHREAD_MUTEX_DEFAULT PTHREAD_MUTEX_NORMAL
// The nested braces follow the struct: the number fills __sig, and the inner list sets __opaque[0]
// and zeroes the remaining bytes. The other initializers have the same shape, so reordering the
// members of these structs would break them.
#define PTHREAD_MUTEX_INITIALIZER                                                                                      \
    {                                                                                                                  \
        0x32AAABA7, {                                                                                                  \
            0                                                                                                          \
        }                                                                                                              \
    }
// Differs from the plain initializer only in the value for __sig. A recursive mutex may be locked
// again by its owner, and each lock needs its own unlock.
#define PTHREAD_RECURSIVE_MUTEX_INITIALIZER                                                                            \
    {                                                                                                                  \
        0x32AAABA1, {                                                                                                  \
            0                                                                                                          \
        }                                                                                                              \
    }
#define PTHREAD_COND_INITIALIZER                                                                                       \
    {                                                                                                                  \
        0x3CB0B1BB, {                                                                                                  \
            0                                                                                                          \
        }                                                                                                              \
    }
#define PTHREAD_RWLOCK_INITIALIZER                                                                                     \
    {                                                                                                                  \
        0x2DA8B3B4, {                                                                                                  \
            0                                                                                                          \
        }                                                                                                              \
    }
#define PTHREAD_ONCE_INIT                                                                                              \
    {                                                                                                                  \
        0x30B1BCBA, {                                                                                                  \
            0                                                                                                          \
        }                                                                                                              \
    }

extern "C" {
struct _opaque_pthread_t;
typedef struct _opaque_pthread_t* pthread_t;
// With arm64's 8-byte long this takes 8 + 56 = 64 bytes. The size must match the library's, which
// writes into storage that the caller reserved from this declaration.
typedef struct {
    long __sig;
    char __opaque[56];
} pthread_mutex_t;
typedef struct {
    long __sig;
    char __opaque[8];
} pthread_mutexattr_t;
typedef struct {
    long __sig;
    char __opaque[40];
} pthread_cond_t;
typedef struct {
    long __sig;
    char __opaque[8];
} pthread_condattr_t;
typedef struct {
    long __sig;
    char __opaque[192];
} pthread_rwlock_t;
typedef struct {
    long __sig;
    char __opaque[8];
} pthread_once_t;
typedef struct {
    long __sig;
    char __opaque[56];
} pthread_attr_t;
typedef unsigned long pthread_key_t;

// The last argument reaches the start routine as a bare pointer, so what it points to must stay
// alive until the new thread has finished with it.
int pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
// A joinable thread keeps its resources until it is joined or detached; do one of the two, once.
int pthread_detach(pthread_t);
int pthread_join(pthread_t, void**);
pthread_t pthread_self(void);
int pthread_equal(pthread_t, pthread_t);
// Takes no thread, so it names the calling one; a thread has to set its name from its own code.
int pthread_setname_np(const char*);
int pthread_getname_np(pthread_t, char*, size_t);
int pthread_mutex_init(pthread_mutex_t*, const pthread_mutexattr_t*);
int pthread_mutex_destroy(pthread_mutex_t*);
int pthread_mutex_lock(pthread_mutex_t*);
int pthread_mutex_trylock(pthread_mutex_t*);
int pthread_mutex_unlock(pthread_mutex_t*);
int pthread_mutexattr_init(pthread_mutexattr_t*);
int pthread_mutexattr_destroy(pthread_mutexattr_t*);
int pthread_mutexattr_settype(pthread_mutexattr_t*, int);
int pthread_cond_init(pthread_cond_t*, const pthread_condattr_t*);
int pthread_cond_destroy(pthread_cond_t*);
int pthread_cond_signal(pthread_cond_t*);
int pthread_cond_broadcast(pthread_cond_t*);
// The caller must hold the mutex. Wakeups can be spurious, so test the awaited condition again in
// a loop.
int pthread_cond_wait(pthread_cond_t*, pthread_mutex_t*);
// The timespec is an absolute time, not a duration: to wait 2 seconds when the clock reads 100,
// pass 102.
int pthread_cond_timedwait(pthread_cond_t*, pthread_mutex_t*, const struct timespec*);
// No attribute type for read-write locks is declared here, hence the untyped pointer; null asks
// for the defaults.
int pthread_rwlock_init(pthread_rwlock_t*, const void*);
int pthread_rwlock_destroy(pthread_rwlock_t*);
int pthread_rwlock_rdlock(pthread_rwlock_t*);
int pthread_rwlock_wrlock(pthread_rwlock_t*);
int pthread_rwlock_unlock(pthread_rwlock_t*);
int pthread_once(pthread_once_t*, void (*)(void));
// The destructor runs at thread exit for a thread whose value under this key is not null.
int pthread_key_create(pthread_key_t*, void (*)(void*));
int pthread_key_delete(pthread_key_t);
void* pthread_getspecific(pthread_key_t);
int pthread_setspecific(pthread_key_t, const void*);
}
