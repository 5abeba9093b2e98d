// BundleRelauncher::open on macOS: "/usr/bin/open BUNDLE", waited for, so its exit status tells success.
#include "watchdog/BundleRelauncher.h"

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace tavrin {

namespace {

// Retries when a signal interrupts the wait; any other failure gives -1, which the caller must
// test before decoding the status.
int waitForChild(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return status;
}

} // namespace

BundleRelauncher::OpenOutcome BundleRelauncher::open(const std::filesystem::path& bundle) {
    std::string tool = "/usr/bin/open";
    std::string path = bundle.string();
    char* argv[] = {tool.data(), path.data(), nullptr};
    pid_t pid = 0;
    // posix_spawn returns its error number directly, so rc, not errno, supplies the text.
    const int rc = ::posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv, environ);
    if (rc != 0) {
        return {false, false, std::strerror(rc)};
    }
    const int status = waitForChild(pid);
    // An opener that exits with 1 or is killed by a signal gives started true, succeeded false.
    return {true, status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0, {}};
}

} // namespace tavrin
