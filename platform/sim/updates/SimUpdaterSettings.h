/*
 * Maps the framework's preference interface onto the simulated machine's document. Getters go
 * through read() and setters through a change of a single field. No value is cached in the class,
 * so a getter asks the device again on each call.
 */
#pragma once

#include "UpdateKit/session/UpdaterSettings.h"
#include "platform/sim/updates/SimUpdatesDevice.h"

namespace tavrin {

// The update framework's preferences in the simulated machine's "updates" document.
class SimUpdaterSettings final : public updatekit::UpdaterSettings {
public:
    explicit SimUpdaterSettings(std::shared_ptr<SimMachine> machine) : device_(std::move(machine)) {}

    bool automaticChecks() const override { return read().automaticChecks; }
    void setAutomaticChecks(bool on) override {
        device_.change([on](SimUpdatesDevice::State& s) { s.automaticChecks = on; });
    }
    bool automaticDownloads() const override { return read().downloads(); }
    void setAutomaticDownloads(bool on) override {
        device_.change([on](SimUpdatesDevice::State& s) { s.automaticDownloads = on; });
    }
    QString skippedVersion() const override { return QString::fromStdString(read().skippedVersion); }
    void setSkippedVersion(const QString& version) override {
        device_.change([&](SimUpdatesDevice::State& s) { s.skippedVersion = version.toStdString(); });
    }
    std::optional<QDateTime> lastScheduledCheck() const override {
        // An empty or malformed text parses to an invalid date, which is reported as no check so
        // far.
        const QDateTime when = QDateTime::fromString(QString::fromStdString(read().lastScheduledCheck), Qt::ISODate);
        return when.isValid() ? std::optional<QDateTime>(when) : std::nullopt;
    }
    void setLastScheduledCheck(const QDateTime& when) override {
        // Converting to UTC first makes the stored text independent of the local time zone. This
        // format has no milliseconds, so 10:15:30.750 reads back as 10:15:30.
        const std::string text = when.toUTC().toString(Qt::ISODate).toStdString();
        device_.change([&](SimUpdatesDevice::State& s) { s.lastScheduledCheck = text; });
    }

private:
    // When the state cannot be read, the getters answer with the defaults: automatic checks on,
    // downloads following them, no skipped version.
    SimUpdatesDevice::State read() const {
        std::string error;
        return device_.state(error).value_or(SimUpdatesDevice::State{});
    }

    SimUpdatesDevice device_;
};

} // namespace tavrin
