#pragma once

#include <functional>
#include <memory>
#include <string>

namespace tavrin {

// How the service manager sees the watchdog agent. Anything else is unexpected and is passed through as it came.
namespace AgentServiceStatus {
inline constexpr int notRegistered = 0;
inline constexpr int enabled = 1;
inline constexpr int requiresApproval = 2;
inline constexpr int notFound = 3;
} // namespace AgentServiceStatus

// Outcome of a registration call: success, or the platform's description of the error.
struct AgentServiceResult {
    bool ok = false;
    std::string error;
};

// Whether a watchdog process runs, and its pid when the service manager names it (0 otherwise).
struct WatchdogProcess {
    bool running = false;
    int pid = 0;
};

// The watchdog agent of this application: a per-user service that the system starts for it and keeps running.
// The blocking calls may be made from any thread except the main thread; the Later calls only from the main thread.
class AgentService {
public:
    AgentService() = default;
    AgentService(const AgentService&) = delete;
    AgentService& operator=(const AgentService&) = delete;
    virtual ~AgentService() = default;

    // The raw status number (AgentServiceStatus).
    virtual int status() = 0;
    // Registers the agent of the running application (replacing one registered for another copy of it).
    virtual AgentServiceResult registerAgent() = 0;
    virtual AgentServiceResult unregisterAgent() = 0;
    // Asks the service manager to start the watchdog; one that already runs is left alone. The exit status of the
    // request: 0 on success, -1 when it could not be made.
    virtual int kickstart() = 0;
    virtual WatchdogProcess watchdog() = 0;

    // The same two without blocking: done runs later on the main thread, never inside the call and never after this
    // object is destroyed. False, and no call of done, when the request could not be made.
    virtual bool kickstartLater(std::function<void(int status)> done) = 0;
    virtual bool watchdogLater(std::function<void(const WatchdogProcess&)> done) = 0;
};

// The service manager for the application's agents.
class AgentServices {
public:
    AgentServices() = default;
    AgentServices(const AgentServices&) = delete;
    AgentServices& operator=(const AgentServices&) = delete;
    virtual ~AgentServices() = default;

    // The agent with this label (the bundle identifier followed by ".agent"); null when the system has no service
    // manager for it. Any thread.
    virtual std::unique_ptr<AgentService> agent(const std::string& label) = 0;
};

} // namespace tavrin
