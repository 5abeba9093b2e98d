#pragma once

#include "Tavrin/ports/AgentService.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {

// The watchdog agent as a systemd user unit "<label>.service" in $XDG_CONFIG_HOME/systemd/user, run by the user's
// service manager (org.freedesktop.systemd1 on the session bus) with Restart=on-failure. Registering writes the unit
// for this copy's watchdog, enables it with the graphical session and starts it; a unit that starts another copy's
// watchdog counts as not registered, so the next registration points it at this one. Where a system folder holds
// the unit for this copy (the package's), that one is used and ours is removed rather than shadowing it.
class SystemdAgentService final : public AgentService {
public:
    static constexpr const char* kService = "org.freedesktop.systemd1";

    SystemdAgentService(QDBusConnection bus, const std::string& label, std::filesystem::path watchdogProgram,
                        std::filesystem::path unitDirectory,
                        std::vector<std::filesystem::path> systemUnitDirectories = {});
    ~SystemdAgentService() override;

    int status() override;
    AgentServiceResult registerAgent() override;
    AgentServiceResult unregisterAgent() override;
    int kickstart() override;
    WatchdogProcess watchdog() override;
    bool kickstartLater(std::function<void(int status)> done) override;
    bool watchdogLater(std::function<void(const WatchdogProcess&)> done) override;

    // ExecStart's value for program: the path, quoted with systemd's escapes when it needs them ("%" and "$"
    // doubled); none for a relative path or one with a control character.
    static std::optional<std::string> execStart(const std::filesystem::path& program);
    // The unit's text for that ExecStart value.
    static std::string unitText(const std::string& execStart);

    std::filesystem::path unitPath() const { return unitDirectory_ / unitName_.toStdString(); }

private:
    QDBusMessage call(const QString& method, const QVariantList& arguments) const;
    // The reply's error text, or empty for a reply.
    static std::string errorOf(const QDBusMessage& reply);
    bool unitIsOurs() const;
    // Whether a system folder holds the unit, starting this copy's watchdog.
    bool systemUnitIsOurs() const;
    // Sends an asynchronous call; then runs on the main thread while this object lives.
    bool callLater(QDBusMessage message, std::function<void(const QDBusMessage&)> then);
    void unitStateLater(const QString& unitPath, std::function<void(const WatchdogProcess&)> done);

    QDBusConnection bus_;
    QString unitName_;
    std::filesystem::path watchdog_;
    std::filesystem::path unitDirectory_;
    std::vector<std::filesystem::path> systemUnitDirectories_;
    // Parent of the pending calls' watchers, made on the main thread at the first asynchronous call.
    std::unique_ptr<QObject> context_;
};

} // namespace tavrin
