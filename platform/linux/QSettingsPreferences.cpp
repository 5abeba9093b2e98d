#include "platform/linux/QSettingsPreferences.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>

#include <vector>

namespace tavrin {

QSettingsPreferences::QSettingsPreferences()
    : settings_(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Tavrin"), QStringLiteral("Tavrin")) {
    watchFile();
}

QSettingsPreferences::QSettingsPreferences(const QString& file) : settings_(file, QSettings::IniFormat) {
    watchFile();
}

QSettingsPreferences::~QSettingsPreferences() = default;

void QSettingsPreferences::watchFile() {
    seen_ = storedTexts();
    if (QCoreApplication::instance() == nullptr) {
        return;
    }
    const QString file = settings_.fileName();
    const QString folder = QFileInfo(file).absolutePath();
    // The folder must exist to be watched; QSettings would make it at the first write anyway.
    QDir().mkpath(folder);
    watcher_ = std::make_unique<QFileSystemWatcher>();
    // The folder sees the file created or renamed into place; the file sees writes in place.
    watcher_->addPath(folder);
    if (QFileInfo::exists(file)) {
        watcher_->addPath(file);
    }
    const auto changed = [this, file] {
        // A file replaced by a rename is a new file: watch it again.
        if (QFileInfo::exists(file) && !watcher_->files().contains(file)) {
            watcher_->addPath(file);
        }
        reloadFromOutside();
    };
    QObject::connect(watcher_.get(), &QFileSystemWatcher::fileChanged, watcher_.get(), changed);
    QObject::connect(watcher_.get(), &QFileSystemWatcher::directoryChanged, watcher_.get(), changed);
}

std::map<QString, QString> QSettingsPreferences::storedTexts() const {
    std::map<QString, QString> texts;
    for (const QString& key : settings_.allKeys()) {
        const QVariant stored = settings_.value(key);
        texts[key] = stored.typeId() == QMetaType::QDateTime ? stored.toDateTime().toString(Qt::ISODateWithMs)
                                                             : stored.toString();
    }
    return texts;
}

void QSettingsPreferences::reloadFromOutside() {
    settings_.sync();
    std::map<QString, QString> now = storedTexts();
    std::vector<std::string> changed;
    for (const auto& [key, text] : now) {
        if (const auto it = seen_.find(key); it == seen_.end() || it->second != text) {
            changed.push_back(key.toStdString());
        }
    }
    for (const auto& [key, text] : seen_) {
        if (now.find(key) == now.end()) {
            changed.push_back(key.toStdString());
        }
    }
    seen_ = std::move(now);
    for (const std::string& key : changed) {
        notify(key);
    }
}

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
    seen_ = storedTexts();
    notify(key);
}

void QSettingsPreferences::remove(const std::string& key) {
    settings_.remove(QString::fromStdString(key));
    settings_.sync();
    seen_ = storedTexts();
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
