#include "UpdateKit/session/UpdaterSettings.h"

#include <QSettings>

namespace updatekit {

namespace {
constexpr auto kAutomaticChecks = "automaticChecks";
constexpr auto kAutomaticDownloads = "automaticDownloads";
constexpr auto kSkippedVersion = "skippedVersion";
constexpr auto kLastScheduledCheck = "lastScheduledCheck";

// A value of the wrong type reads as the default and is never rewritten here.
bool boolValue(const QSettings& settings, const char* key, bool fallback) {
    const QVariant value = settings.value(key);
    if (!value.isValid()) {
        return fallback;
    }
    const QString text = value.toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1")) {
        return true;
    }
    if (text == QLatin1String("false") || text == QLatin1String("0")) {
        return false;
    }
    return fallback;
}
} // namespace

FileUpdaterSettings::FileUpdaterSettings(const QString& file)
    : settings_(std::make_unique<QSettings>(file, QSettings::IniFormat)) {}

FileUpdaterSettings::~FileUpdaterSettings() = default;

bool FileUpdaterSettings::automaticChecks() const {
    return boolValue(*settings_, kAutomaticChecks, true);
}
void FileUpdaterSettings::setAutomaticChecks(bool on) {
    settings_->setValue(kAutomaticChecks, on);
}
bool FileUpdaterSettings::automaticDownloads() const {
    // Unset follows the checks: one switch ("Install updates automatically") sets both, so until it is first
    // used the install half means what the check half does.
    return boolValue(*settings_, kAutomaticDownloads, automaticChecks());
}
void FileUpdaterSettings::setAutomaticDownloads(bool on) {
    settings_->setValue(kAutomaticDownloads, on);
}
QString FileUpdaterSettings::skippedVersion() const {
    return settings_->value(kSkippedVersion).toString();
}
void FileUpdaterSettings::setSkippedVersion(const QString& version) {
    settings_->setValue(kSkippedVersion, version);
}

std::optional<QDateTime> FileUpdaterSettings::lastScheduledCheck() const {
    const QDateTime when = QDateTime::fromString(settings_->value(kLastScheduledCheck).toString(), Qt::ISODate);
    if (!when.isValid()) {
        return std::nullopt;
    }
    return when;
}

void FileUpdaterSettings::setLastScheduledCheck(const QDateTime& when) {
    settings_->setValue(kLastScheduledCheck, when.toUTC().toString(Qt::ISODate));
}

} // namespace updatekit
