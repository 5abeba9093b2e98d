#pragma once

#include "platform/macshaped/ServiceManager.h"
#include "platform/sim/agent/SimAgentLauncher.h"

#include <filesystem>
#include <memory>

namespace tavrin {

// The simulated service manager: registers the bundle's agent definitions with the simulated launcher, whose
// database lives in the state directory.
class SimServiceManager final : public ServiceManager {
public:
    // bundle is the calling application's bundle (where its agent definitions are).
    SimServiceManager(std::shared_ptr<SimMachine> machine, std::filesystem::path bundle);

    std::unique_ptr<ManagedAgent> agentService(const std::string& plistName) override;

    // The main bundle of the running process (from its executable path).
    static std::filesystem::path ownBundle();

private:
    std::shared_ptr<SimMachine> machine_;
    std::filesystem::path bundle_;
};

} // namespace tavrin
