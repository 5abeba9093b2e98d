#pragma once

#include "Tavrin/ports/Preferences.h"
#include "platform/macos/logic/PreferenceChanges.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tavrin::macos {

// The application's domain of the user defaults (NSUserDefaults standardUserDefaults). Registered defaults stay in
// this object. Each key read, set or registered is watched with key-value observing, which also reports writes
// from other processes (`defaults write`); a change is told once per key whose value differs from the last one seen.
class CocoaPreferences final : public Preferences {
public:
    CocoaPreferences();
    ~CocoaPreferences() override;

    void registerDefaults(const std::map<std::string, PreferenceValue>& defaults) override;
    std::optional<PreferenceValue> value(const std::string& key) const override;
    void set(const std::string& key, const PreferenceValue& value) override;
    void remove(const std::string& key) override;
    ObserverId addObserver(std::function<void(const std::string& key)> handler) override;
    void removeObserver(ObserverId id) override;

    // Reads the key afresh and tells the observers when it changed. Main thread.
    void refresh(const std::string& key);

private:
    struct Watcher;
    std::optional<PreferenceValue> stored(const std::string& key) const;
    void watch(const std::string& key) const;
    void tell(const std::string& key);

    std::map<std::string, PreferenceValue> defaults_;
    // The value last seen of every watched key.
    mutable PreferenceChanges seen_;
    std::map<ObserverId, std::function<void(const std::string&)>> observers_;
    ObserverId nextObserver_ = 1;
    std::unique_ptr<Watcher> watcher_;
};

} // namespace tavrin::macos
