// Unix-domain socket addresses (<sys/un.h>), Darwin's 104-byte path.
#pragma once
#include <sys/socket.h>

extern "C" {
struct sockaddr_un {
    unsigned char sun_len;
    sa_family_t sun_family;
    char sun_path[104];
};
}
