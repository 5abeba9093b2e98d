// Waiting on descriptors (<poll.h>) as POSIX declares it.
#pragma once

#define POLLIN 0x0001
#define POLLOUT 0x0004
#define POLLERR 0x0008
#define POLLHUP 0x0010

extern "C" {
struct pollfd {
    int fd;
    short events;
    short revents;
};
typedef unsigned int nfds_t;
int poll(struct pollfd fds[], nfds_t nfds, int timeout);
}
