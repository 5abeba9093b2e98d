#include "platform/linux/LinuxAgentServices.h"

#include "platform/linux/AutostartAgentService.h"
#include "platform/linux/DesktopEntry.h"
#include "platform/linux/SystemdAgentService.h"

#include <QDBusMessage>

#include <utility>

namespace tavrin {

LinuxAgentServices::LinuxAgentServices(QDBusConnection sessionBus, std::filesystem::path watchdogProgram)
    : bus_(std::move(sessionBus)), watchdog_(std::move(watchdogProgram)) {}

namespace {

// The label names files in the user's config folders, so it must be one plain reverse-DNS name.
bool isPlainLabel(const std::string& label) {
    if (label.empty() || label.front() == '.' || label.size() > 200) {
        return false;
    }
    for (const char c : label) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '-' || c == '_';
        if (!plain) {
            return false;
        }
    }
    return true;
}

} // namespace

std::unique_ptr<AgentService> LinuxAgentServices::agent(const std::string& label) {
    const std::filesystem::path config = DesktopEntry::configHome();
    if (config.empty() || !isPlainLabel(label)) {
        return nullptr;
    }
    // Only a user manager that already runs: the bus may list the name as activatable where none can start (the
    // activation then fails), and one that runs owns it from before the session starts its programs. Asked with a
    // plain message, since this may run on the agent check's worker.
    QDBusMessage hasOwner =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    hasOwner << QString::fromLatin1(SystemdAgentService::kService);
    const QDBusMessage reply = bus_.isConnected() ? bus_.call(hasOwner, QDBus::Block, 3000) : QDBusMessage();
    const bool userManager =
        reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() && reply.arguments().at(0).toBool();
    if (userManager) {
        // The folders a package puts user units in, as the user manager searches them.
        return std::make_unique<SystemdAgentService>(bus_, label, watchdog_, config / "systemd" / "user",
                                                     std::vector<std::filesystem::path>{"/etc/systemd/user",
                                                                                        "/usr/local/lib/systemd/user",
                                                                                        "/usr/lib/systemd/user"});
    }
    return std::make_unique<AutostartAgentService>(label, watchdog_, config / "autostart");
}

} // namespace tavrin
