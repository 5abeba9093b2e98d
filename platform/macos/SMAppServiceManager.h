#pragma once

#include "Tavrin/ports/LoginItems.h"
#include "platform/macshaped/ServiceManager.h"

namespace tavrin::macos {

// The watchdog's agent as SMAppService registers it from the bundle's Contents/Library/LaunchAgents.
class SMAppServiceManager final : public ServiceManager {
public:
    std::unique_ptr<ManagedAgent> agentService(const std::string& plistName) override;
};

// The application's own login item (SMAppService.mainAppService).
class SMAppServiceLoginItems final : public LoginItems {
public:
    Status status() const override;
    bool registerItem() override;
    bool unregisterItem() override;
};

} // namespace tavrin::macos
