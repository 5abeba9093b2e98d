#pragma once

#include "Tavrin/ports/Updater.h"
#include "UpdateKit/ui/WindowStyle.h"

#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace updatekit {
class StandardUpdater;
class StandardUserDriver;
class UpdaterSettings;
} // namespace updatekit

namespace tavrin {

// The application's updater port on our update framework with its standard windows. The feed address, the
// public keys and the versions come from the running bundle's Info.plist ("TavrinUpdateFeedURL",
// "TavrinUpdatePublicKey", "TavrinUpdateSecondPublicKey" while a key is rotated, "CFBundleVersion",
// "CFBundleShortVersionString"); a process outside a bundle has no update to install and checks nothing. Its
// windows take the look and placement the application hands over. The framework's machinery is the bundle's module
// (Contents/PlugIns), loaded at the first check: a launch loads none of its libraries.
class UpdateKitUpdater final : public Updater {
public:
    struct Setup {
        // The running application's bundle (…/Tavrin.app); empty outside a bundle.
        std::filesystem::path bundle;
        // The OS version compared with an update's minimum.
        QString systemVersion;
        // The framework's own preferences.
        std::unique_ptr<updatekit::UpdaterSettings> settings;
        // One diagnostic line per step.
        std::function<void(const std::string&)> log;
        // The application's look and placement for the framework's windows.
        updatekit::WindowStyle windowStyle;
    };

    explicit UpdateKitUpdater(Setup setup);
    ~UpdateKitUpdater() override;

    void start() override;
    bool automaticChecks() const override;
    void setAutomaticChecks(bool on) override;
    bool automaticDownloads() const override;
    void setAutomaticDownloads(bool on) override;
    bool sessionInProgress() const override;
    void checkForUpdates() override;
    void checkForUpdatesInBackground() override;
    void applicationWillTerminate() override;
    void setOffersHeld(bool held) override;

    // Starts the bundle's executable once the process with pid has gone, detached, with this process's environment.
    static bool relaunchAfterExit(const std::filesystem::path& bundle, long pid);

private:
    std::unique_ptr<updatekit::UpdaterSettings> settings_;
    std::unique_ptr<updatekit::StandardUserDriver> userDriver_;
    std::unique_ptr<updatekit::StandardUpdater> updater_;
};

} // namespace tavrin
