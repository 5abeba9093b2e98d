#include "UpdateKit/os/ExchangePaths.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace updatekit::os {

int exchangePaths(const std::filesystem::path& a, const std::filesystem::path& b) {
    if (::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) {
        return 0;
    }
    return errno;
}

} // namespace updatekit::os
