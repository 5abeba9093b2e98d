#pragma once

#include "platform/sim/SimBackEnd.h"
#include "platform/sim/machine/SimDefaultsDevice.h"

#include "Tavrin/ports/Preferences.h"

#include <map>
#include <memory>

namespace tavrin {

// The Preferences port on the simulated defaults database. Reads come from a copy kept in memory, refreshed when
// the document changes (tavrin-sim defaults write); observers hear of every key whose value changed. When the stored
// document is unreadable the last values stay and writes stay in memory, so a bad file is never overwritten.
class SimPreferences final : public Preferences {
public:
    explicit SimPreferences(const SimBackEnd& backEnd);
    ~SimPreferences() override;

    void registerDefaults(const std::map<std::string, PreferenceValue>& defaults) override;
    std::optional<PreferenceValue> value(const std::string& key) const override;
    void set(const std::string& key, const PreferenceValue& value) override;
    void remove(const std::string& key) override;
    ObserverId addObserver(std::function<void(const std::string& key)> handler) override;
    void removeObserver(ObserverId id) override;

    // Reads the stored values again and tells observers what changed (the state watcher calls this).
    void reload();

private:
    void notify(const std::string& key);

    SimBackEnd backEnd_;
    SimDefaultsDevice store_;
    SimStateWatcher::WatchId watchId_ = 0;
    std::map<std::string, PreferenceValue> stored_;
    std::map<std::string, PreferenceValue> registered_;
    std::map<ObserverId, std::function<void(const std::string&)>> observers_;
    ObserverId nextObserver_ = 1;
};

} // namespace tavrin
