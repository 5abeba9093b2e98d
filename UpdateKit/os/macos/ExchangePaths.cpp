#include "UpdateKit/os/ExchangePaths.h"

#include <cerrno>
#include <stdio.h>

namespace updatekit::os {

int exchangePaths(const std::filesystem::path& a, const std::filesystem::path& b) {
    if (::renamex_np(a.c_str(), b.c_str(), RENAME_SWAP) == 0) {
        return 0;
    }
    return errno;
}

} // namespace updatekit::os
