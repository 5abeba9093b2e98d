#include "platform/linux/LinuxPlatform.h"

#include "platform/dbus/QtDbusTypes.h"
#include "platform/linux/DbusAutomationInbox.h"
#include "platform/linux/DesktopFiles.h"
#include "platform/linux/FreedesktopNotifications.h"
#include "platform/linux/LinuxAgentServices.h"
#include "platform/linux/LinuxDesktopPorts.h"
#include "platform/linux/LogindIdleSleepBlock.h"
#include "platform/linux/LogindLidSleepOverride.h"
#include "platform/linux/LogindLidState.h"
#include "platform/linux/LogindWorkspace.h"
#include "platform/linux/MutterDisplaySleep.h"
#include "platform/linux/NetlinkThermalZoneEvents.h"
#include "platform/linux/QSettingsPreferences.h"
#include "platform/linux/ReconnectingBus.h"
#include "platform/linux/SysfsThermalState.h"
#include "platform/linux/UPowerPowerSources.h"
#include "platform/linux/UnsignedCodeSignature.h"
#include "platform/linux/X11DisplaySleep.h"
#include "platform/linux/XdgAutostartLoginItems.h"

#include "platform/qt/QtAccessibilityAnnouncements.h"
#include "platform/qt/QtAlerts.h"
#include "platform/qt/QtProcessExits.h"

#include "core/os/ProcessInfo.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QIcon>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <utility>

namespace tavrin {

namespace {

// The display off: DPMS on an X11 session whose server has it, GNOME's display config on Wayland, else none (the
// display may stay lit behind the closed lid, which the log says once).
std::unique_ptr<DisplaySleep> linuxDisplaySleep(const QDBusConnection& sessionBus,
                                                const std::function<void(std::string_view)>& log) {
    // Under Wayland an X display is XWayland's, whose DPMS does not reach the screens.
    const char* display = std::getenv("DISPLAY");
    if (!isWaylandSession() && display != nullptr && display[0] != '\0') {
        if (X11DisplaySleep::available(display)) {
            return std::make_unique<X11DisplaySleep>(display);
        }
        if (log) {
            log(std::string("linux: the X server of ") + display +
                " has no DPMS; the display may stay lit behind the closed lid");
        }
        return nullptr;
    }
    if (sessionBus.isConnected() && sessionBus.interface() != nullptr &&
        sessionBus.interface()->isServiceRegistered(QString::fromLatin1(MutterDisplaySleep::kService)).value()) {
        return std::make_unique<MutterDisplaySleep>(sessionBus);
    }
    if (log) {
        log("linux: no way to turn the display off here (no X11 display, no GNOME display config); it may stay lit "
            "behind the closed lid");
    }
    return nullptr;
}

} // namespace

PlatformResult createLinuxPlatform(std::function<void(std::string_view)> log, std::function<bool()> claimChannel,
                                   Scheduler* scheduler, std::function<void(QWidget&)> styleWindow,
                                   std::function<void(QWidget&)> placeWindow) {
    registerQtDbusTypes();
    // The system bus is a connection of our own, made again when the bus comes back after going away.
    const auto systemBus = std::make_shared<ReconnectingBus>(QDBusConnection::SystemBus, scheduler, log);
    // The session bus too: the automation service and the notifications come back with it.
    const auto sessionLink = std::make_shared<ReconnectingBus>(QDBusConnection::SessionBus, scheduler, log);
    const QDBusConnection sessionBus = sessionLink->connection();
    if (log) {
        if (!systemBus->isConnected()) {
            log("linux: no system bus; arming will be refused");
        }
        if (!sessionBus.isConnected()) {
            log("linux: no session bus; notifications and automation are off");
        }
    }
    const char* session = std::getenv("XDG_SESSION_ID");

    auto platform = std::make_unique<Platform>();
    auto lidState = std::make_unique<LogindLidState>(systemBus);
    auto lidSleepOverride =
        std::make_unique<LogindLidSleepOverride>(systemBus, session != nullptr ? session : "", scheduler, log);
    auto idleSleepBlock = std::make_unique<LogindIdleSleepBlock>(systemBus, log);
    // Both locks go together with the platform; the idle block is checked and taken again with the lid lock.
    lidSleepOverride->setCompanion(idleSleepBlock.get());
    // The lid poll (for systems that announce no lid change) runs only while the override is set.
    LogindLidState* polled = lidState.get();
    lidSleepOverride->setObserver([polled](bool set) { polled->setPolling(set); });
    platform->lidSleepOverride = std::move(lidSleepOverride);
    platform->lidState = std::move(lidState);
    platform->idleSleepBlock = std::move(idleSleepBlock);
    platform->powerSources = std::make_unique<UPowerPowerSources>(systemBus);
    platform->workspace = std::make_unique<LogindWorkspace>(systemBus, sessionBus);
    platform->userNotifications = std::make_unique<FreedesktopNotifications>(sessionLink);
    platform->preferences = std::make_unique<QSettingsPreferences>(log);
    // This copy's executables: the login item starts the application, the agent its watchdog beside it.
    const std::filesystem::path self = os::executablePath(::getpid()).value_or(std::string());
    platform->loginItems = XdgAutostartLoginItems::forUser(self);
    platform->agentServices =
        std::make_unique<LinuxAgentServices>(sessionBus, self.empty() ? self : self.parent_path() / "TavrinWatchdog");
    platform->codeSignature = std::make_unique<UnsignedCodeSignature>();
    platform->processExits = std::make_unique<QtProcessExits>();
    platform->displaySleep = linuxDisplaySleep(sessionBus, log);
    if (scheduler != nullptr) {
        platform->thermalState = std::make_unique<SysfsThermalState>(
            SysfsThermalState::kDefaultRoot, *scheduler,
            [log](const std::string& line) {
                if (log) {
                    log(line);
                }
            },
            std::make_unique<NetlinkThermalZoneEvents>());
    }
    // A second instance leaves the service to the first (it quits as a duplicate).
    if (!claimChannel || claimChannel()) {
        auto inbox = std::make_unique<DbusAutomationInbox>(sessionBus, log);
        inbox->followReconnects(sessionLink);
        platform->automationInbox = std::move(inbox);
    }
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
        // The desktop entry's name: the app id under Wayland, and how a desktop finds the icon of our windows.
        QGuiApplication::setDesktopFileName(QString::fromLatin1(DesktopFiles::kApplicationId));
        // The installed icon for our windows' title bars and task switchers (X11 reads it from the window).
        if (const QIcon icon = QIcon::fromTheme(QString::fromLatin1(DesktopFiles::kApplicationId)); !icon.isNull()) {
            QApplication::setWindowIcon(icon);
        }
        platform->alerts = std::make_unique<QtAlerts>(std::move(styleWindow), std::move(placeWindow));
        platform->announcements = std::make_unique<QtAccessibilityAnnouncements>(log);
    }
    addLinuxDesktopPorts(*platform, LinuxDesktopOptions{.log = log, .sessionBus = sessionLink});
    return {std::move(platform), {}};
}

} // namespace tavrin
