#pragma once

#include "Tavrin/ports/AgentService.h"
#include "Tavrin/ports/ToolRunner.h"
#include "platform/macshaped/ServiceManager.h"

#include <memory>

namespace tavrin {

// The Mac's agents: each on the service manager's registration of "<label>.plist" and launchctl.
class LaunchdAgentServices final : public AgentServices {
public:
    LaunchdAgentServices(std::shared_ptr<ServiceManager> manager, std::shared_ptr<ToolRunner> runner)
        : manager_(std::move(manager)), runner_(std::move(runner)) {}

    std::unique_ptr<AgentService> agent(const std::string& label) override;

private:
    std::shared_ptr<ServiceManager> manager_;
    std::shared_ptr<ToolRunner> runner_;
};

} // namespace tavrin
