#pragma once

#include "Tavrin/ports/Registration.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tavrin {

// The desktop session: system sleep and wake, the displays waking, opening URLs, and what is known about a
// running process.
class Workspace {
public:
    enum class Event {
        systemDidWake,
        systemWillSleep,
        screensDidWake,
    };

    using Registration = tavrin::Registration;

    Workspace() = default;
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;
    virtual ~Workspace() = default;

    // Calls handler on the main thread every time the event happens. None when it cannot be observed.
    virtual std::unique_ptr<Registration> observe(Event event, std::function<void()> handler) = 0;
    // The bundle identifier of the running application with this process id; none when there is no such
    // application or it has no identifier.
    virtual std::optional<std::string> runningApplicationBundleIdentifier(int pid) const = 0;
    // The executable path of the process; none when it cannot be read.
    virtual std::optional<std::string> processExecutablePath(int pid) const = 0;
    // Opens the URL with the user's default handler; false when it could not be handed over.
    virtual bool openURL(const std::string& url) = 0;
};

} // namespace tavrin
