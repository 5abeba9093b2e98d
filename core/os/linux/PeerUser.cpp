#include "core/os/PeerUser.h"

#include <sys/socket.h>

namespace tavrin::os {

std::optional<uid_t> peerUser(int socket) {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer) {
        return std::nullopt;
    }
    return peer.uid;
}

std::optional<pid_t> peerProcess(int socket) {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer || peer.pid <= 0) {
        return std::nullopt;
    }
    return peer.pid;
}

} // namespace tavrin::os
