/*
 * Makes the agent for a label from the manager's registration of its definition file. Without a
 * registration the result is null, so callers must check it.
 */
#include "platform/macshaped/LaunchdAgentServices.h"

#include "platform/macshaped/LaunchdAgentService.h"

namespace tavrin {

std::unique_ptr<AgentService> LaunchdAgentServices::agent(const std::string& label) {
    std::unique_ptr<ManagedAgent> registration = manager_->agentService(LaunchdAgentService::definitionFileName(label));
    if (!registration) {
        return nullptr;
    }
    return std::make_unique<LaunchdAgentService>(std::move(registration), runner_, label);
}

} // namespace tavrin
