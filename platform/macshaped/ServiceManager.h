#pragma once

#include "Tavrin/ports/AgentService.h"

#include <memory>
#include <string>

namespace tavrin {

// One per-user agent of the application's bundle as the Mac's service manager sees it (SMAppService
// agentServiceWithPlistName:). Callable from any thread; each call blocks until the platform answers.
class ManagedAgent {
public:
    ManagedAgent() = default;
    ManagedAgent(const ManagedAgent&) = delete;
    ManagedAgent& operator=(const ManagedAgent&) = delete;
    virtual ~ManagedAgent() = default;

    // The raw status number (SMAppService.Status, numbered as AgentServiceStatus).
    virtual int status() = 0;
    virtual AgentServiceResult registerService() = 0;
    virtual AgentServiceResult unregisterService() = 0;
};

// The Mac's service manager for helpers inside the application bundle.
class ServiceManager {
public:
    ServiceManager() = default;
    ServiceManager(const ServiceManager&) = delete;
    ServiceManager& operator=(const ServiceManager&) = delete;
    virtual ~ServiceManager() = default;

    // The agent whose definition file in the bundle is plistName (for example "com.velmar.tavrin.agent.plist").
    // Any thread.
    virtual std::unique_ptr<ManagedAgent> agentService(const std::string& plistName) = 0;
};

} // namespace tavrin
