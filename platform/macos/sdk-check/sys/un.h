// Unix-domain socket addresses (<sys/un.h>), Darwin's 104-byte path, and the local socket option that names the
// peer's process.
#pragma once
#include <sys/socket.h>

#define SOL_LOCAL 0
#define LOCAL_PEERPID 0x002

extern "C" {
struct sockaddr_un {
    unsigned char sun_len;
    sa_family_t sun_family;
    char sun_path[104];
};
}
