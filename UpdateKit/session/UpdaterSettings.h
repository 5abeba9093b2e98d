#pragma once

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

class QSettings;

namespace updatekit {

// The framework's own preferences: the two automatic flags, the version the user chose to skip and when the last
// scheduled check ran. The application stores none of these. Automatic checks default to on; automatic downloads,
// while never set, follow automatic checks, so a fresh install installs updates as its one switch says.
class UpdaterSettings {
public:
    virtual ~UpdaterSettings() = default;
    UpdaterSettings() = default;
    UpdaterSettings(const UpdaterSettings&) = delete;
    UpdaterSettings& operator=(const UpdaterSettings&) = delete;

    virtual bool automaticChecks() const = 0;
    virtual void setAutomaticChecks(bool on) = 0;
    virtual bool automaticDownloads() const = 0;
    virtual void setAutomaticDownloads(bool on) = 0;
    virtual QString skippedVersion() const = 0;
    virtual void setSkippedVersion(const QString& version) = 0;
    virtual std::optional<QDateTime> lastScheduledCheck() const = 0;
    virtual void setLastScheduledCheck(const QDateTime& when) = 0;
};

// The preferences in an INI file of their own (the platform's configuration directory).
class FileUpdaterSettings final : public UpdaterSettings {
public:
    explicit FileUpdaterSettings(const QString& file);
    ~FileUpdaterSettings() override;

    bool automaticChecks() const override;
    void setAutomaticChecks(bool on) override;
    bool automaticDownloads() const override;
    void setAutomaticDownloads(bool on) override;
    QString skippedVersion() const override;
    void setSkippedVersion(const QString& version) override;
    std::optional<QDateTime> lastScheduledCheck() const override;
    void setLastScheduledCheck(const QDateTime& when) override;

private:
    std::unique_ptr<QSettings> settings_;
};

} // namespace updatekit
