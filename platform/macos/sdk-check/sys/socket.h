// Sockets (<sys/socket.h>) with Darwin's constants: no MSG_NOSIGNAL, SO_NOSIGPIPE instead.
#pragma once
#include <sys/types.h>

// Covers local stream and datagram sockets: a server goes through socket, bind, listen and accept,
// a client through socket and connect.
#define AF_UNIX 1
#define PF_UNIX AF_UNIX
#define SOCK_STREAM 1
#define SOCK_DGRAM 2
#define SOL_SOCKET 0xffff
// Set through setsockopt, it makes a write to a closed peer fail with EPIPE instead of raising
// SIGPIPE.
#define SO_NOSIGPIPE 0x1022

extern "C" {
// A generic header: callers cast their longer address type to it and pass the real size.
struct sockaddr {
    uint8_t sa_len;
    sa_family_t sa_family;
    char sa_data[14];
};
int socket(int domain, int type, int protocol);
int bind(int socket, const struct sockaddr* address, socklen_t address_len);
int listen(int socket, int backlog);
int accept(int socket, struct sockaddr* address, socklen_t* address_len);
int connect(int socket, const struct sockaddr* address, socklen_t address_len);
ssize_t send(int socket, const void* buffer, size_t length, int flags);
ssize_t recv(int socket, void* buffer, size_t length, int flags);
int setsockopt(int socket, int level, int option_name, const void* option_value, socklen_t option_len);
int getsockopt(int socket, int level, int option_name, void* option_value, socklen_t* option_len);
}
