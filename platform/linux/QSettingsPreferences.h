#pragma once

#include "Tavrin/ports/Preferences.h"

#include <QSettings>

#include <map>

namespace tavrin {

// The defaults in an INI file under the XDG config directory ($XDG_CONFIG_HOME/Tavrin/Tavrin.conf). Types are kept
// by the stored form: true/false, a whole number, or a date. Observers hear changes made through this object.
// Main thread.
class QSettingsPreferences final : public Preferences {
public:
    QSettingsPreferences();
    // For tests: the file to use.
    explicit QSettingsPreferences(const QString& file);

    void registerDefaults(const std::map<std::string, PreferenceValue>& defaults) override;
    std::optional<PreferenceValue> value(const std::string& key) const override;
    void set(const std::string& key, const PreferenceValue& value) override;
    void remove(const std::string& key) override;
    ObserverId addObserver(std::function<void(const std::string& key)> handler) override;
    void removeObserver(ObserverId id) override;

private:
    void notify(const std::string& key);

    mutable QSettings settings_;
    std::map<std::string, PreferenceValue> defaults_;
    std::map<ObserverId, std::function<void(const std::string&)>> observers_;
    ObserverId nextId_ = 1;
};

} // namespace tavrin
