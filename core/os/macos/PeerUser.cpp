#include "core/os/PeerUser.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tavrin::os {

std::optional<uid_t> peerUser(int socket) {
    uid_t user = 0;
    gid_t group = 0;
    if (::getpeereid(socket, &user, &group) != 0) {
        return std::nullopt;
    }
    return user;
}

std::optional<pid_t> peerProcess(int socket) {
    pid_t pid = 0;
    socklen_t length = sizeof pid;
    if (::getsockopt(socket, SOL_LOCAL, LOCAL_PEERPID, &pid, &length) != 0 || length != sizeof pid || pid <= 0) {
        return std::nullopt;
    }
    return pid;
}

} // namespace tavrin::os
