#pragma once

#include <memory>
#include <string>

namespace tavrin {

// SMAppService.Status values. Anything else is unexpected and is passed through as it came.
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

// One per-user agent of the application's bundle (SMAppService agentServiceWithPlistName:). Callable from any
// thread; each call blocks until the platform answers.
class AgentService {
public:
    AgentService() = default;
    AgentService(const AgentService&) = delete;
    AgentService& operator=(const AgentService&) = delete;
    virtual ~AgentService() = default;

    // The raw status number (AgentServiceStatus).
    virtual int status() = 0;
    virtual AgentServiceResult registerService() = 0;
    virtual AgentServiceResult unregisterService() = 0;
};

// The platform's service manager for helpers inside the application bundle.
class ServiceManager {
public:
    ServiceManager() = default;
    ServiceManager(const ServiceManager&) = delete;
    ServiceManager& operator=(const ServiceManager&) = delete;
    virtual ~ServiceManager() = default;

    // The agent whose definition file in the bundle is plistName (for example "com.velmar.tavrin.agent.plist").
    // Any thread.
    virtual std::unique_ptr<AgentService> agentService(const std::string& plistName) = 0;
};

} // namespace tavrin
