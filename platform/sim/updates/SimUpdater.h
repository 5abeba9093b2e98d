#pragma once

#include "Tavrin/ports/Updater.h"
#include "platform/sim/desktop/SimTopicRegistrar.h"
#include "platform/sim/updates/SimUpdatesDevice.h"

#include <memory>

namespace tavrin {

class UpdateKitUpdater;

// The simulated MacBook runs the real update framework; its preferences live in the machine's "updates" document,
// every check the application asks for is counted there, and "busy" set from outside makes the framework report a
// run in progress.
class SimUpdater final : public Updater {
public:
    // The channel topic that starts a user-initiated check, as "Check for updates" does.
    static constexpr const char* checkTopic = "updates.check";

    SimUpdater(std::shared_ptr<SimMachine> machine, std::unique_ptr<UpdateKitUpdater> framework,
               SimTopicRegistrar registrar);
    ~SimUpdater() override;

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

private:
    void count(bool background);

    SimUpdatesDevice device_;
    std::unique_ptr<UpdateKitUpdater> framework_;
    SimTopicRegistrar registrar_;
};

} // namespace tavrin
