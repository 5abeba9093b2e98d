#pragma once

#include "Tavrin/ports/Preferences.h"

#include <QSettings>
#include <QString>

#include <map>
#include <memory>

class QFileSystemWatcher;

namespace tavrin {

// The defaults in an INI file under the XDG config directory ($XDG_CONFIG_HOME/Tavrin/Tavrin.conf). Types are kept
// by the stored form: true/false, a whole number, or a date. Observers hear changes made through this object and,
// with a Qt event loop, those another program writes to the file (once per changed key; the watch is set again
// after the file is replaced, as editors and QSettings do). Main thread.
class QSettingsPreferences final : public Preferences {
public:
    QSettingsPreferences();
    // For tests: the file to use.
    explicit QSettingsPreferences(const QString& file);
    ~QSettingsPreferences() override;

    void registerDefaults(const std::map<std::string, PreferenceValue>& defaults) override;
    std::optional<PreferenceValue> value(const std::string& key) const override;
    void set(const std::string& key, const PreferenceValue& value) override;
    void remove(const std::string& key) override;
    ObserverId addObserver(std::function<void(const std::string& key)> handler) override;
    void removeObserver(ObserverId id) override;

private:
    void notify(const std::string& key);
    void watchFile();
    // Reads the file again and tells the observers of every key whose stored text changed.
    void reloadFromOutside();
    std::map<QString, QString> storedTexts() const;

    mutable QSettings settings_;
    // What the file held when last read or written by us.
    std::map<QString, QString> seen_;
    std::unique_ptr<QFileSystemWatcher> watcher_;
    std::map<std::string, PreferenceValue> defaults_;
    std::map<ObserverId, std::function<void(const std::string&)>> observers_;
    ObserverId nextId_ = 1;
};

} // namespace tavrin
