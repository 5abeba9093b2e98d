#include "watchdog/BundleRelauncher.h"

#include "core/BundleLocator.h"
#include "core/os/DetachedSpawn.h"

#include <cerrno>
#include <cstring>

#ifdef __APPLE__
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;
#endif

namespace tavrin {

namespace {

#ifdef __APPLE__

int waitForChild(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return status;
}

BundleRelauncher::OpenOutcome openWithTool(const std::filesystem::path& bundle) {
    std::string tool = "/usr/bin/open";
    std::string path = bundle.string();
    char* argv[] = {tool.data(), path.data(), nullptr};
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv, environ);
    if (rc != 0) {
        return {false, false, std::strerror(rc)};
    }
    const int status = waitForChild(pid);
    return {true, status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0, {}};
}

#else

BundleRelauncher::OpenOutcome openDetached(const std::filesystem::path& bundle) {
    const std::filesystem::path executable = BundleLocator::executablePath(bundle);
    if (executable.empty()) {
        return {false, false, "the bundle's executable name is not a plain file name"};
    }
    // The marker that makes the application exit at once is for the agent's own process, never for the instance
    // it starts.
    const os::DetachedSpawnResult spawned =
        os::spawnDetached(executable.string(), {}, os::environmentWithout({"TAVRIN_WATCHDOG"}));
    if (spawned.error != 0) {
        return {false, false, std::strerror(spawned.error)};
    }
    return {true, true, {}};
}

#endif

} // namespace

BundleRelauncher::OpenOutcome BundleRelauncher::open(const std::filesystem::path& bundle) {
#ifdef __APPLE__
    return openWithTool(bundle);
#else
    return openDetached(bundle);
#endif
}

bool BundleRelauncher::relaunch(const std::filesystem::path& selfExecutable, const Log& log) {
    const std::filesystem::path bundle = BundleLocator::mainBundle(selfExecutable);
    if (!BundleLocator::isApplicationBundle(bundle)) {
        log("watchdog: not running from an app bundle (" + bundle.string() + "); cannot relaunch");
        return false;
    }
    const OpenOutcome outcome = open(bundle);
    if (!outcome.started) {
        log("watchdog: open failed: " + outcome.error);
        return false;
    }
    return outcome.succeeded;
}

} // namespace tavrin
