#include "platform/sim/SimPlatform.h"

#include "platform/sim/SimAutomationInbox.h"
#include "platform/sim/SimBackEnd.h"
#include "platform/sim/SimPowerAssertions.h"
#include "platform/sim/SimPreferences.h"
#include "platform/sim/SimRootDomain.h"
#include "platform/sim/SimUserNotifications.h"
#include "platform/sim/agent/SimAgentLauncher.h"
#include "platform/sim/agent/SimCodeSignature.h"
#include "platform/sim/agent/SimServiceManager.h"
#include "platform/sim/desktop/SimAccessibilityAnnouncements.h"
#include "platform/sim/desktop/SimHotKeys.h"
#include "platform/sim/desktop/SimPasteboard.h"
#include "platform/sim/desktop/SimSystemBeep.h"
#include "platform/sim/desktop/SimSystemPorts.h"
#include "platform/sim/displays/SimOverlayProbe.h"
#include "platform/sim/displays/SimScreens.h"
#include "platform/sim/lid/SimLidAngleHid.h"
#include "platform/sim/lid/SimModifierKeys.h"
#include "platform/sim/power/SimPowerEvents.h"
#include "platform/sim/power/SimPowerPorts.h"
#include "platform/sim/power/SimToolRunner.h"
#include "platform/sim/ui/SimMainMenuHost.h"
#include "platform/sim/ui/SimStatusItemHost.h"
#include "platform/sim/ui/SimUiInstrument.h"
#include "platform/sim/updates/SimUpdater.h"
#include "platform/sim/updates/SimUpdaterSettings.h"

#include "core/BundleLocator.h"
#include "core/DiagnosticLog.h"
#include "core/os/ProcessInfo.h"
#include "platform/macshaped/LaunchdAgentService.h"
#include "platform/macshaped/LaunchdAgentServices.h"
#include "platform/macshaped/MacShapedPorts.h"
#include "platform/macshaped/PmsetDisplaySleep.h"
#include "platform/qt/QtAlerts.h"
#include "platform/qt/QtProcessExits.h"
#include "platform/qt/UpdateKitUpdater.h"

#include <QApplication>
#include <QCoreApplication>

#include <filesystem>
#include <unistd.h>

namespace tavrin {

namespace {

// The lid-angle sensor, the modifier keys and the displays. A device whose page cannot be mapped leaves its port
// empty: the application then runs without the gesture, as on a Mac without the sensor.
void addSimGesturePorts(const SimBackEnd& backEnd, Platform& platform) {
    std::string error;
    if (auto device = SimLidAngleDevice::open(backEnd.machine, error)) {
        platform.lidAngleHid = std::make_unique<SimLidAngleHid>(std::move(device));
    }
    if (auto keys = SimModifierKeysDevice::open(backEnd.machine, error)) {
        platform.modifierKeys = std::make_unique<SimModifierKeys>(std::move(keys));
    }
    platform.screens = std::make_unique<SimScreens>(backEnd);
    if (backEnd.channel) {
        SimOverlayProbe::install(*backEnd.channel, SimDisplaysDevice(backEnd.machine));
    }
}

} // namespace

PlatformResult createSimPlatform(const std::string& stateDir, const SimPlatformOptions& options) {
    std::string error;
    SimBackEnd backEnd;
    backEnd.machine = SimMachine::open(stateDir, error);
    if (!backEnd.machine) {
        return {nullptr, error};
    }
    auto rootDomainDevice = std::shared_ptr<SimRootDomainDevice>(SimRootDomainDevice::open(backEnd.machine, error));
    if (!rootDomainDevice) {
        return {nullptr, error};
    }
    if (QCoreApplication::instance() != nullptr) {
        backEnd.watcher = std::make_shared<SimStateWatcher>(backEnd.machine);
        // A second instance finds the channel taken, or gives it up, and goes on without it (it quits as a duplicate).
        if (!options.claimChannel || options.claimChannel()) {
            std::string channelError;
            backEnd.channel = SimChannelServer::listen(backEnd.machine, channelError);
        }
    }
    if (backEnd.channel && !backEnd.channel->queueSetAside().reason.empty() && options.log) {
        const SimUrlQueue::SetAside& aside = backEnd.channel->queueSetAside();
        options.log("automation: queued URLs unusable (" + aside.reason + "); " +
                    (aside.path.empty() ? std::string("left in place") : "set aside as " + aside.path));
    }
    const bool widgets = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    if (backEnd.channel && widgets) {
        SimUiInstrument::install([channel = backEnd.channel.get()](const char* topic, SimChannelServer::Handler h) {
            channel->setHandler(topic, std::move(h));
        });
    }
    if (backEnd.channel) {
        for (const char* topic : SimPowerEvents::topics) {
            backEnd.channel->setHandler(topic, SimPowerEventHub::channelHandler(backEnd.powerEvents));
        }
    }

    // One line per port; devices added later follow the same pattern.
    auto platform = std::make_unique<Platform>();
    addMacShapedPorts(*platform, std::make_shared<SimRootDomain>(backEnd, rootDomainDevice),
                      std::make_shared<SimPowerAssertions>(rootDomainDevice));
    platform->userNotifications = std::make_unique<SimUserNotifications>(backEnd);
    platform->preferences = std::make_unique<SimPreferences>(backEnd);
    platform->automationInbox = std::make_unique<SimAutomationInbox>(backEnd);
    platform->codeSignature = std::make_unique<SimCodeSignature>(backEnd.machine);
    platform->systemBeep = std::make_unique<SimSystemBeep>(backEnd.machine);
    platform->pasteboard = std::make_unique<SimPasteboard>(backEnd.machine);
    platform->announcements = std::make_unique<SimAccessibilityAnnouncements>(backEnd.machine);
    platform->loginItems = std::make_unique<SimLoginItems>(backEnd.machine);
    platform->systemInfo = std::make_unique<SimSystemInfo>(backEnd.machine);
    // The channel is the ports' way to tavrin-sim; a second instance has none.
    SimTopicRegistrar registrar;
    if (backEnd.channel) {
        registrar = [channel = backEnd.channel](const std::string& topic, SimChannelServer::Handler h) {
            channel->setHandler(topic, std::move(h));
        };
    }
    platform->hotKeys = std::make_unique<SimHotKeys>(backEnd.machine, registrar);
    // The menu bar is a window: only where widgets can be.
    if (widgets) {
        platform->statusItemHost = std::make_unique<SimStatusItemHost>(backEnd.machine, registrar);
        platform->mainMenuHost = std::make_unique<SimMainMenuHost>();
    }
    // The watchdog is a real process of this machine, so its exit is watched as the OS reports it.
    platform->processExits = std::make_unique<QtProcessExits>();
    // Alerts are drawn where widgets can be (the application's QApplication); a QCoreApplication only records them.
    std::unique_ptr<Alerts> screenAlerts;
    if (widgets) {
        screenAlerts = std::make_unique<QtAlerts>(options.styleWindow, options.placeWindow);
    }
    // The update framework is the real one; its windows need widgets, its feed and key come from the bundle.
    if (widgets) {
        std::filesystem::path bundle;
        if (const auto self = os::executablePath(::getpid())) {
            const auto candidate = BundleLocator::mainBundle(*self);
            if (BundleLocator::isApplicationBundle(candidate)) {
                bundle = candidate;
            }
        }
        auto framework = std::make_unique<UpdateKitUpdater>(UpdateKitUpdater::Setup{
            .bundle = bundle,
            .systemVersion = QStringLiteral("15.2"),
            .settings = std::make_unique<SimUpdaterSettings>(backEnd.machine),
            .log = [](const std::string& line) { DiagnosticLog::log(line); },
            .windowStyle = {options.styleWindow, options.placeWindow},
        });
        platform->updater = std::make_unique<SimUpdater>(backEnd.machine, std::move(framework), registrar);
    }
    addSimGesturePorts(backEnd, *platform);
    addSimPowerPorts(backEnd.machine, backEnd.powerEvents, *platform, std::move(screenAlerts));
    // The machine's tools (pmset, launchctl) behind the display-sleep and agent ports, recorded by tavrin-sim.
    auto tools = std::make_shared<SimToolRunner>(backEnd.machine);
    tools->registerHandler(LaunchdAgentService::launchctlPath, SimAgentLauncher::launchctlHandler(backEnd.machine));
    platform->displaySleep = std::make_unique<PmsetDisplaySleep>(tools);
    platform->agentServices = std::make_unique<LaunchdAgentServices>(
        std::make_shared<SimServiceManager>(backEnd.machine, SimServiceManager::ownBundle()), tools);
    return {std::move(platform), {}};
}

} // namespace tavrin
