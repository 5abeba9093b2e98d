// Process entry and composition root of the Tavrin application.

#include "Tavrin/app/AppDelegate.h"
#include "Tavrin/onboarding/OnboardingTuneCoordinator.h"
#include "Tavrin/onboarding/OnboardingTuning.h"
#include "Tavrin/os/HeadlessDisplay.h"
#include "Tavrin/overlay/QtOverlaySurface.h"
#include "Tavrin/runtime/QtClock.h"
#include "Tavrin/runtime/QtMessageFilter.h"
#include "Tavrin/runtime/QtScheduler.h"
#include "Tavrin/runtime/UmbraRuntime.h"
#include "Tavrin/ui/ApplicationUi.h"
#include "Tavrin/windows/AppWindowStyle.h"
#include "core/BundleLocator.h"
#include "core/DiagnosticLog.h"
#include "core/InstanceLock.h"
#include "core/os/ProcessInfo.h"

#include "platform/PlatformFactory.h"

#include <QApplication>
#include <QMetaObject>
#include <QPointer>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// The running application bundle (…/Tavrin.app); empty outside a bundle.
std::filesystem::path mainBundleDirectory() {
    const auto self = tavrin::os::executablePath(::getpid());
    if (!self) {
        return {};
    }
    const auto bundle = tavrin::BundleLocator::mainBundle(*self);
    if (!tavrin::BundleLocator::isApplicationBundle(bundle)) {
        return {};
    }
    return bundle;
}

// The main bundle's executable, "" when the process is not inside an application bundle.
std::string mainBundleExecutablePath() {
    const std::filesystem::path bundle = mainBundleDirectory();
    if (bundle.empty()) {
        return {};
    }
    const auto path = tavrin::BundleLocator::executablePath(bundle);
    return path.empty() ? tavrin::os::executablePath(::getpid()).value_or(std::string()) : path.string();
}

// The bundle's Contents/Resources; empty outside a bundle, where the status item falls back to symbols.
std::filesystem::path mainBundleResourcesDirectory() {
    const auto bundle = mainBundleDirectory();
    return bundle.empty() ? bundle : bundle / "Contents" / "Resources";
}

// A tuning run: the walkthrough in its own window beside the "Spacing" panel, and nothing else of the application
// (no instance lock, status item, override, pid file, agent, watchdog or automation). The Mac switches to a Dock
// application here; other systems have no such switch. Closing the windows does not quit.
int runOnboardingTuning(const tavrin::Platform& ports, tavrin::Scheduler& scheduler, tavrin::OnboardingTuning& tuning) {
    std::function<bool()> reduceMotion;
    if (tavrin::SystemInfo* system = ports.systemInfo.get()) {
        reduceMotion = [system] { return system->reduceMotion(); };
    }
    std::function<void(const QString&)> announce;
    if (tavrin::AccessibilityAnnouncements* announcements = ports.announcements.get()) {
        announce = [announcements](const QString& text) {
            announcements->announce(text.toStdString(), tavrin::AccessibilityAnnouncements::highPriority);
        };
    }
    tavrin::OnboardingTuneCoordinator coordinator({
        .steps = {.tuning = &tuning,
                  .resourcesDirectory = mainBundleResourcesDirectory(),
                  .reduceMotion = std::move(reduceMotion)},
        // Never written: a tuning run marks nothing completed.
        .preferences = *ports.preferences,
        .scheduler = scheduler,
        .announce = std::move(announce),
    });
    coordinator.show();
    return QApplication::exec();
}

// The status item, menus and windows of a normal run, wired to the controller; the menus' actions reach it directly.
std::unique_ptr<tavrin::ApplicationUi> makeApplicationUi(const tavrin::Platform& ports, tavrin::AppDelegate& delegate,
                                                         tavrin::Clock& clock, tavrin::Scheduler& scheduler,
                                                         const std::function<void(std::string_view)>& log,
                                                         const std::function<void()>& terminate,
                                                         double devicePixelRatio) {
    return std::make_unique<tavrin::ApplicationUi>(
        tavrin::ApplicationUi::Dependencies{
            .statusItemHost = ports.statusItemHost.get(),
            .mainMenuHost = ports.mainMenuHost.get(),
            .armState = delegate,
            .preferences = *ports.preferences,
            .clock = clock,
            .scheduler = scheduler,
            .resourcesDirectory = mainBundleResourcesDirectory(),
            .devicePixelRatio = devicePixelRatio,
            .log = log,
            .settingsActions = [guard = QPointer<tavrin::AppDelegate>(&delegate)]() -> tavrin::SettingsActions* {
                return guard.data();
            },
            .loginItems = ports.loginItems.get(),
            .pasteboard = ports.pasteboard.get(),
            .beep = ports.systemBeep.get(),
            .systemInfo = ports.systemInfo.get(),
            .bundle = mainBundleDirectory(),
            .recentTail = [](std::size_t maxBytes) { return tavrin::DiagnosticLog::recentTail(maxBytes); },
            // Through the workspace, so that the simulated MacBook records it rather than starting the host's browser.
            .openUrl =
                [workspace = ports.workspace.get()](const QUrl& url) {
                    if (workspace != nullptr) {
                        workspace->openURL(url.toString(QUrl::FullyEncoded).toStdString());
                    }
                },
            .pcKeyNames = ports.pcKeyNames,
            .screens = ports.screens.get(),
            .announcements = ports.announcements.get(),
            .statusItemAnchor = [guard = QPointer<tavrin::AppDelegate>(&delegate)]() -> tavrin::StatusItemAnchoring* {
                return guard.data();
            },
        },
        tavrin::StatusItemController::Actions{
            .toggleArmed = [&delegate] { delegate.toggleArmed(); },
            .armFromMenuRow = [&delegate] { delegate.armFromMenuRow(); },
            .disarmFromMenuRow = [&delegate] { delegate.disarmFromMenuRow(); },
            .retryKernelRestoreFromMenu = [&delegate] { delegate.retryKernelRestoreFromMenu(); },
            .openSettings = [&delegate] { delegate.openSettings(); },
            .terminate = terminate,
            .armForFromMenuRow = [&delegate](std::chrono::seconds span) { delegate.armForFromMenuRow(span); },
        });
}

} // namespace

int main(int argc, char** argv) {
    // The watchdog's probe of the application: nothing else may happen, not even Qt.
    if (const char* watchdog = std::getenv("TAVRIN_WATCHDOG"); watchdog != nullptr && std::strcmp(watchdog, "1") == 0) {
        return 0;
    }

    const std::string chosen = env("TAVRIN_PLATFORM");
    const std::string choice = chosen.empty() ? tavrin::defaultPlatformName() : chosen;
    if (!tavrin::isPlatformName(choice)) {
        std::fprintf(stderr, "Tavrin: %s\n", tavrin::unknownPlatformReason(choice).c_str());
        return 2;
    }

    const tavrin::OnboardingTuning::Environment tuneEnvironment = tavrin::OnboardingTuning::processEnvironment();
    const bool tuningRun = tavrin::OnboardingTuning::enabledIn(tuneEnvironment);

    tavrin::useOffscreenWhenHeadless();
    tavrin::QtMessageFilter::install();
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    const auto log = [](std::string_view line) { tavrin::DiagnosticLog::log(line); };
    // Held until the process ends. Taken once the back end is known usable (a refused one leaves no support
    // directory behind) and before its automation channel, so that only the instance that keeps running listens.
    tavrin::InstanceLock instanceLock;
    // Before the back end, which may keep timers of its own on it, so that it goes after it.
    tavrin::QtClock clock;
    tavrin::QtScheduler scheduler;
    // A tuning run takes no lock and opens no automation service; the simulator's channel is also how tavrin-sim
    // sees the windows, so there it is opened all the same.
    const auto claimChannel = [&instanceLock, tuningRun, &choice] {
        if (tuningRun) {
            return choice == "sim";
        }
        instanceLock = tavrin::InstanceLock::acquire();
        return instanceLock.state() != tavrin::InstanceLock::State::heldElsewhere;
    };
    // The updater's windows and the alerts look and open as the application's own do.
    tavrin::PlatformResult created = tavrin::createPlatform(
        choice,
        tavrin::PlatformOptions{.log = log,
                                .scheduler = &scheduler,
                                .claimChannel = claimChannel,
                                .styleWindow = [](QWidget& w) { tavrin::AppWindowStyle::applyDarkPalette(w); },
                                .placeWindow = [](QWidget& w) { tavrin::AppWindowStyle::centerOnPrimaryScreen(w); }});
    if (!created.platform) {
        std::fprintf(stderr, "Tavrin: %s\n", created.error.c_str());
        return 1;
    }

    const tavrin::Platform& ports = *created.platform;
    if (!ports.lidSleepOverride || !ports.idleSleepBlock || !ports.userNotifications || !ports.preferences) {
        std::fprintf(stderr, "Tavrin: the \"%s\" platform lacks a port the application needs\n", choice.c_str());
        return 1;
    }

    if (tuningRun) {
        // Nobody would act on a URL or an action: they are refused rather than held.
        created.platform->automationInbox.reset();
        tavrin::OnboardingTuning tuning(tuneEnvironment);
        return runOnboardingTuning(ports, scheduler, tuning);
    }

    const auto terminate = [] {
        QMetaObject::invokeMethod(
            qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    };
    tavrin::QtUmbraRuntime umbraRuntime(clock);
    tavrin::AppDelegate delegate(*created.platform,
                                 tavrin::AppDelegate::Environment{
                                     .clock = clock,
                                     .scheduler = scheduler,
                                     .terminate = terminate,
                                     .log = log,
                                     .executablePath = mainBundleExecutablePath(),
                                     .installSignalHandlers = true,
                                     .instanceLock = instanceLock.state(),
                                     .instanceLockError = instanceLock.error(),
                                     .umbraRuntime = umbraRuntime.ports(),
                                     .makeOverlaySurface = [] { return std::make_unique<tavrin::QtOverlaySurface>(); },
                                 });
    // The controller owns its user interface.
    delegate.setUserInterface(
        makeApplicationUi(ports, delegate, clock, scheduler, log, terminate, application.devicePixelRatio()));
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &delegate,
                     [&delegate] { delegate.applicationWillTerminate(); });

    delegate.applicationDidFinishLaunching();
    return QApplication::exec();
}
