#pragma once

#include <optional>
#include <sys/types.h>

namespace tavrin::os {

// The user id of the process at the other end of a connected Unix-domain socket, as the kernel vouches for it;
// none when it cannot be asked.
std::optional<uid_t> peerUser(int socket);
// The process at the other end of it when it connected, for log lines; none when the kernel does not say.
std::optional<pid_t> peerProcess(int socket);

} // namespace tavrin::os
