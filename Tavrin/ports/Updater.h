#pragma once

namespace tavrin {

// The software-update framework as the application uses it: its standard updater controller, created without
// being started and without delegates, so that the framework's own windows show everything.
class Updater {
public:
    Updater() = default;
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;
    virtual ~Updater() = default;

    // Starts the updater: scheduled checks may run from now on. Nothing is checked before.
    virtual void start() = 0;
    // The framework's flag for scheduled automatic checks.
    virtual bool automaticChecks() const = 0;
    virtual void setAutomaticChecks(bool on) = 0;
    // The framework's flag for downloading and installing found updates on its own.
    virtual bool automaticDownloads() const = 0;
    virtual void setAutomaticDownloads(bool on) = 0;
    // Whether an update run (check, choice, download or install) is under way.
    virtual bool sessionInProgress() const = 0;
    // A user-initiated check with the framework's progress and result windows.
    virtual void checkForUpdates() = 0;
    // A silent check: only a found update is shown.
    virtual void checkForUpdatesInBackground() = 0;
    // The application quits: an update downloaded automatically is installed now.
    virtual void applicationWillTerminate() {}
    // While held, a check nobody asked for shows nothing; what it found is offered once offers are let go.
    virtual void setOffersHeld(bool /*held*/) {}
};

} // namespace tavrin
