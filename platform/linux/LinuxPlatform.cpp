#include "platform/linux/LinuxPlatform.h"

#include "platform/linux/DbusAutomationInbox.h"
#include "platform/linux/FreedesktopNotifications.h"
#include "platform/linux/LinuxDesktopPorts.h"
#include "platform/linux/LogindIdleSleepBlock.h"
#include "platform/linux/LogindLidSleepOverride.h"
#include "platform/linux/LogindLidState.h"
#include "platform/linux/LogindWorkspace.h"
#include "platform/linux/QSettingsPreferences.h"
#include "platform/linux/UPowerPowerSources.h"

#include "platform/qt/QtAccessibilityAnnouncements.h"
#include "platform/qt/QtAlerts.h"

#include <QApplication>
#include <QDBusConnection>

#include <cstdlib>

namespace tavrin {

PlatformResult createLinuxPlatform(std::function<void(std::string_view)> log, std::function<bool()> claimChannel) {
    const QDBusConnection systemBus = QDBusConnection::systemBus();
    const QDBusConnection sessionBus = QDBusConnection::sessionBus();
    if (log) {
        if (!systemBus.isConnected()) {
            log("linux: no system bus; arming will be refused");
        }
        if (!sessionBus.isConnected()) {
            log("linux: no session bus; notifications and automation are off");
        }
    }
    const char* session = std::getenv("XDG_SESSION_ID");

    auto platform = std::make_unique<Platform>();
    auto lidState = std::make_unique<LogindLidState>(systemBus);
    auto lidSleepOverride = std::make_unique<LogindLidSleepOverride>(systemBus, session != nullptr ? session : "", log);
    // The lid poll (for systems that announce no lid change) runs only while the override is set.
    LogindLidState* polled = lidState.get();
    lidSleepOverride->setObserver([polled](bool set) { polled->setPolling(set); });
    platform->lidSleepOverride = std::move(lidSleepOverride);
    platform->lidState = std::move(lidState);
    platform->idleSleepBlock = std::make_unique<LogindIdleSleepBlock>(systemBus, log);
    platform->powerSources = std::make_unique<UPowerPowerSources>(systemBus);
    platform->workspace = std::make_unique<LogindWorkspace>(systemBus, sessionBus);
    platform->userNotifications = std::make_unique<FreedesktopNotifications>(sessionBus);
    platform->preferences = std::make_unique<QSettingsPreferences>();
    // A second instance leaves the service to the first (it quits as a duplicate).
    if (!claimChannel || claimChannel()) {
        platform->automationInbox = std::make_unique<DbusAutomationInbox>(sessionBus, log);
    }
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
        platform->alerts = std::make_unique<QtAlerts>();
        platform->announcements = std::make_unique<QtAccessibilityAnnouncements>(log);
    }
    addLinuxDesktopPorts(*platform, LinuxDesktopOptions{.log = log});
    return {std::move(platform), {}};
}

} // namespace tavrin
