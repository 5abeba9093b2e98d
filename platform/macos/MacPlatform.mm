#include "platform/macos/MacPlatform.h"

#include "core/AppSupport.h"
#include "core/BundleLocator.h"
#include "core/DiagnosticLog.h"
#include "core/os/ProcessInfo.h"
#include "platform/macos/CGModifierKeys.h"
#include "platform/macos/CarbonHotKeys.h"
#include "platform/macos/CocoaDesktopPorts.h"
#include "platform/macos/CocoaOverlayWindows.h"
#include "platform/macos/CocoaPreferences.h"
#include "platform/macos/CocoaScreens.h"
#include "platform/macos/CocoaStatusItemHost.h"
#include "platform/macos/CocoaSystemInfo.h"
#include "platform/macos/CocoaThermalState.h"
#include "platform/macos/CocoaWorkspace.h"
#include "platform/macos/IOKitLidAngleHid.h"
#include "platform/macos/IOKitPowerAssertions.h"
#include "platform/macos/IOKitPowerSources.h"
#include "platform/macos/IOKitRootDomain.h"
#include "platform/macos/SMAppServiceManager.h"
#include "platform/macos/SecCodeSignature.h"
#include "platform/macos/SocketAutomationInbox.h"
#include "platform/macos/UNUserNotifications.h"
#include "platform/macos/control/ControlClient.h"
#include "platform/macshaped/LaunchdAgentServices.h"
#include "platform/macshaped/MacShapedPorts.h"
#include "platform/macshaped/PmsetDisplaySleep.h"
#include "platform/qt/QProcessToolRunner.h"
#include "platform/qt/QtAlerts.h"
#include "platform/qt/QtMainMenuHost.h"
#include "platform/qt/QtProcessExits.h"
#include "platform/qt/UpdateKitUpdater.h"

#include "UpdateKit/session/UpdaterSettings.h"

#include <QApplication>
#include <QString>
#include <QSysInfo>

#import <Foundation/Foundation.h>

#include <unistd.h>

namespace tavrin::macos {

namespace {

// The running application's bundle (…/Tavrin.app); empty when the executable runs outside one.
std::filesystem::path ownBundle() {
    if (const auto self = os::executablePath(::getpid())) {
        const auto candidate = BundleLocator::mainBundle(*self);
        if (BundleLocator::isApplicationBundle(candidate)) {
            return candidate;
        }
    }
    return {};
}

} // namespace

PlatformResult createMacPlatform(std::function<void(std::string_view)> log, std::function<bool()> claimChannel) {
    auto platform = std::make_unique<Platform>();
    addMacShapedPorts(*platform, std::make_shared<IOKitRootDomain>(log), std::make_shared<IOKitPowerAssertions>());
    platform->powerSources = std::make_unique<IOKitPowerSources>();
    platform->workspace = std::make_unique<CocoaWorkspace>();
    platform->preferences = std::make_unique<CocoaPreferences>();
    platform->codeSignature = std::make_unique<SecCodeSignature>();
    platform->processExits = std::make_unique<QtProcessExits>();
    platform->lidAngleHid = std::make_unique<IOKitLidAngleHid>();
    platform->modifierKeys = std::make_unique<CGModifierKeys>();
    platform->hotKeys = std::make_unique<CarbonHotKeys>();
    platform->systemInfo = std::make_unique<CocoaSystemInfo>();
    platform->thermalState = std::make_unique<CocoaThermalState>();
    platform->loginItems = std::make_unique<SMAppServiceLoginItems>();
    // The system tools (pmset, launchctl) as real child processes, behind the display-sleep and agent ports.
    auto tools = std::make_shared<QProcessToolRunner>();
    platform->displaySleep = std::make_unique<PmsetDisplaySleep>(tools);
    platform->agentServices = std::make_unique<LaunchdAgentServices>(std::make_shared<SMAppServiceManager>(), tools);

    const std::filesystem::path bundle = ownBundle();
    // The notification centre exists only for an application bundle; outside one asking for it ends the process.
    if (!bundle.empty() && NSBundle.mainBundle.bundleIdentifier != nil) {
        platform->userNotifications = std::make_unique<UNUserNotifications>();
    } else if (log) {
        log("macos: not running from Tavrin.app; notifications are off");
    }

    if (!claimChannel || claimChannel()) {
        platform->automationInbox = SocketAutomationInbox::listen(control::socketFolder(), log);
        if (platform->automationInbox) {
            QCoreApplication::instance()->installEventFilter(
                static_cast<SocketAutomationInbox*>(platform->automationInbox.get()));
        }
    }

    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
        platform->statusItemHost = std::make_unique<CocoaStatusItemHost>();
        platform->mainMenuHost = std::make_unique<QtMainMenuHost>();
        platform->screens = std::make_unique<CocoaScreens>();
        platform->alerts = std::make_unique<QtAlerts>();
        platform->systemBeep = std::make_unique<CocoaSystemBeep>();
        platform->pasteboard = std::make_unique<CocoaPasteboard>();
        platform->announcements = std::make_unique<CocoaAccessibilityAnnouncements>();
        // Owned by the application object, whose windows it watches.
        QCoreApplication::instance()->installEventFilter(new CocoaOverlayWindows(QCoreApplication::instance()));
        platform->updater = std::make_unique<UpdateKitUpdater>(UpdateKitUpdater::Setup{
            .bundle = bundle,
            .systemVersion = QSysInfo::productVersion(),
            .settings = std::make_unique<updatekit::FileUpdaterSettings>(
                QString::fromStdString((AppSupport::directory() / "updates.ini").string())),
            .log = [](const std::string& line) { DiagnosticLog::log(line); },
        });
    }
    return {std::move(platform), {}};
}

} // namespace tavrin::macos
