#include "platform/linux/QSettingsPreferences.h"

#include <QDateTime>

namespace tavrin {

QSettingsPreferences::QSettingsPreferences()
    : settings_(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Tavrin"), QStringLiteral("Tavrin")) {}

QSettingsPreferences::QSettingsPreferences(const QString& file) : settings_(file, QSettings::IniFormat) {}

void QSettingsPreferences::registerDefaults(const std::map<std::string, PreferenceValue>& defaults) {
    for (const auto& [key, value] : defaults) {
        defaults_[key] = value;
    }
}

std::optional<PreferenceValue> QSettingsPreferences::value(const std::string& key) const {
    const QString name = QString::fromStdString(key);
    if (settings_.contains(name)) {
        const QVariant stored = settings_.value(name);
        if (stored.typeId() == QMetaType::QDateTime) {
            const auto ms = stored.toDateTime().toMSecsSinceEpoch();
            return std::chrono::system_clock::time_point(std::chrono::milliseconds(ms));
        }
        const QString text = stored.toString();
        if (text == QLatin1String("true") || text == QLatin1String("false")) {
            return text == QLatin1String("true");
        }
        bool ok = false;
        const qlonglong number = text.toLongLong(&ok);
        if (ok) {
            return static_cast<std::int64_t>(number);
        }
        // Anything else was not written by us; the registered default answers.
    }
    if (const auto it = defaults_.find(key); it != defaults_.end()) {
        return it->second;
    }
    return std::nullopt;
}

void QSettingsPreferences::set(const std::string& key, const PreferenceValue& value) {
    const QString name = QString::fromStdString(key);
    if (const bool* b = std::get_if<bool>(&value)) {
        settings_.setValue(name, *b ? QStringLiteral("true") : QStringLiteral("false"));
    } else if (const std::int64_t* i = std::get_if<std::int64_t>(&value)) {
        settings_.setValue(name, QString::number(static_cast<qlonglong>(*i)));
    } else if (const auto* d = std::get_if<std::chrono::system_clock::time_point>(&value)) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d->time_since_epoch()).count();
        settings_.setValue(name, QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
    }
    settings_.sync();
    notify(key);
}

void QSettingsPreferences::remove(const std::string& key) {
    settings_.remove(QString::fromStdString(key));
    settings_.sync();
    notify(key);
}

Preferences::ObserverId QSettingsPreferences::addObserver(std::function<void(const std::string& key)> handler) {
    const ObserverId id = nextId_++;
    observers_.emplace(id, std::move(handler));
    return id;
}

void QSettingsPreferences::removeObserver(ObserverId id) {
    observers_.erase(id);
}

void QSettingsPreferences::notify(const std::string& key) {
    std::vector<ObserverId> ids;
    for (const auto& [id, handler] : observers_) {
        ids.push_back(id);
    }
    // An observer may remove itself or others.
    for (const ObserverId id : ids) {
        if (const auto it = observers_.find(id); it != observers_.end() && it->second) {
            it->second(key);
        }
    }
}

} // namespace tavrin
