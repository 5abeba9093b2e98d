#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace tavrin {

// Opens an application bundle the way the system's open tool does: on macOS through "/usr/bin/open"; elsewhere by
// starting the bundle's executable detached (new session, standard streams on the null device, not our child).
class BundleRelauncher {
public:
    using Log = std::function<void(std::string_view)>;

    struct OpenOutcome {
        bool started = false;   // the opener could be started
        bool succeeded = false; // it reported success (exit status 0)
        std::string error;      // why it could not be started
    };

    // Relaunches the main bundle of the executable at selfExecutable; logs why it cannot. True on success.
    static bool relaunch(const std::filesystem::path& selfExecutable, const Log& log);

    // One implementation per OS, in watchdog/os/.
    static OpenOutcome open(const std::filesystem::path& bundle);
};

} // namespace tavrin
