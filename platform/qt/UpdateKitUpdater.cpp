#include "platform/qt/UpdateKitUpdater.h"

#include "UpdateKit/session/StandardUpdater.h"
#include "UpdateKit/session/UpdateMachineryModule.h"
#include "UpdateKit/session/UpdaterSettings.h"
#include "UpdateKit/ui/StandardUserDriver.h"
#include "core/BundleLocator.h"
#include "core/os/DetachedSpawn.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <unistd.h>

namespace tavrin {

namespace {

QString infoString(const std::filesystem::path& bundle, const char* key) {
    if (bundle.empty()) {
        return {};
    }
    return QString::fromStdString(BundleLocator::infoString(bundle, key).value_or(""));
}

} // namespace

bool UpdateKitUpdater::relaunchAfterExit(const std::filesystem::path& bundle, long pid) {
    const std::filesystem::path executable = BundleLocator::executablePath(bundle);
    if (executable.empty()) {
        return false;
    }
    // The paths travel as arguments, never as part of the script, so no name can change what the shell runs. The
    // wait lets the quitting copy clear its state and release its single-instance lock before the new one starts; an
    // exited copy that its parent has not reaped yet counts as gone, and the wait ends after a minute regardless.
    const std::string script = "n=0; while [ $n -lt 300 ] && kill -0 \"$1\" 2>/dev/null && "
                               "[ \"$(cut -d' ' -f3 \"/proc/$1/stat\" 2>/dev/null)\" != Z ]; do "
                               "sleep 0.2; n=$((n+1)); done; exec \"$2\"";
    const auto result =
        os::spawnDetached("/bin/sh", {"-c", script, "tavrin-relaunch", std::to_string(pid), executable.string()},
                          os::environmentWithout({}));
    return result.error == 0;
}

UpdateKitUpdater::UpdateKitUpdater(Setup setup)
    : settings_(std::move(setup.settings)),
      userDriver_(std::make_unique<updatekit::StandardUserDriver>(QStringLiteral("Tavrin"), setup.windowStyle)) {
    updatekit::UpdateConfiguration config;
    const QString feed = infoString(setup.bundle, "TavrinUpdateFeedURL");
    config.feedUrl = QUrl(feed);
    // The second key lets the signing key be rotated: a release that ships both accepts either signature.
    for (const char* key : {"TavrinUpdatePublicKey", "TavrinUpdateSecondPublicKey"}) {
        if (const QString value = infoString(setup.bundle, key).trimmed(); !value.isEmpty()) {
            config.publicKeys.push_back(value);
        }
    }
    config.bundleIdentifier = infoString(setup.bundle, "CFBundleIdentifier");
    config.currentVersion = infoString(setup.bundle, "CFBundleVersion");
    config.currentShortVersion = infoString(setup.bundle, "CFBundleShortVersionString");
    config.systemVersion = setup.systemVersion;
    config.bundlePath = setup.bundle;
    const long pid = static_cast<long>(::getpid());
    config.relaunch = [pid](const std::filesystem::path& bundle) { return relaunchAfterExit(bundle, pid); };
    config.quit = [] {
        if (QCoreApplication::instance() != nullptr) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
        }
    };
    auto log = std::move(setup.log);
    config.log = [log](const QString& line) {
        if (log) {
            log(line.toStdString());
        }
    };
    if (setup.bundle.empty()) {
        // Nothing to replace: checking would only offer what cannot be installed.
        config.feedUrl = QUrl();
    } else {
        // The running bundle's own module, found from the executable's path alone; loaded at the first check.
        config.machinery =
            updatekit::UpdateMachineryModule::factory(setup.bundle / updatekit::UpdateMachineryModule::kBundlePath);
    }
    updater_ = std::make_unique<updatekit::StandardUpdater>(std::move(config), *settings_, *userDriver_);
}

UpdateKitUpdater::~UpdateKitUpdater() = default;

void UpdateKitUpdater::start() {
    updater_->start();
}
bool UpdateKitUpdater::automaticChecks() const {
    return updater_->automaticallyChecksForUpdates();
}
void UpdateKitUpdater::setAutomaticChecks(bool on) {
    updater_->setAutomaticallyChecksForUpdates(on);
}
bool UpdateKitUpdater::automaticDownloads() const {
    return updater_->automaticallyDownloadsUpdates();
}
void UpdateKitUpdater::setAutomaticDownloads(bool on) {
    updater_->setAutomaticallyDownloadsUpdates(on);
}
bool UpdateKitUpdater::sessionInProgress() const {
    return updater_->sessionInProgress();
}
void UpdateKitUpdater::checkForUpdates() {
    updater_->checkForUpdates();
}
void UpdateKitUpdater::checkForUpdatesInBackground() {
    updater_->checkForUpdatesInBackground();
}
void UpdateKitUpdater::applicationWillTerminate() {
    updater_->installStagedUpdateAtQuit();
}
void UpdateKitUpdater::setOffersHeld(bool held) {
    updater_->setOffersHeld(held);
}

} // namespace tavrin
