#include "platform/linux/LinuxAgentServices.h"

#include "platform/linux/AutostartAgentService.h"
#include "platform/linux/DesktopEntry.h"
#include "platform/linux/SystemdAgentService.h"

#include <QDBusConnectionInterface>

#include <utility>

namespace tavrin {

LinuxAgentServices::LinuxAgentServices(QDBusConnection sessionBus, std::filesystem::path watchdogProgram)
    : bus_(std::move(sessionBus)), watchdog_(std::move(watchdogProgram)) {}

std::unique_ptr<AgentService> LinuxAgentServices::agent(const std::string& label) {
    const std::filesystem::path config = DesktopEntry::configHome();
    if (config.empty()) {
        return nullptr;
    }
    // Only a user manager that already runs: the bus may list the name as activatable where none can start (the
    // activation then fails), and one that runs owns it from before the session starts its programs.
    const bool userManager =
        bus_.isConnected() && bus_.interface() != nullptr &&
        bus_.interface()->isServiceRegistered(QString::fromLatin1(SystemdAgentService::kService)).value();
    if (userManager) {
        return std::make_unique<SystemdAgentService>(bus_, label, watchdog_, config / "systemd" / "user");
    }
    return std::make_unique<AutostartAgentService>(label, watchdog_, config / "autostart");
}

} // namespace tavrin
