/*
 * Serves preferences from an in-memory copy of the stored values, with registered defaults as the
 * fallback. Local changes go to both the copy and the store; changes made elsewhere arrive through
 * the state watcher, which triggers a reload that compares the two. Either way observers hear only
 * of keys whose stored value differs.
 */
#include "platform/sim/SimPreferences.h"

#include <set>
#include <vector>

namespace tavrin {

SimPreferences::SimPreferences(const SimBackEnd& backEnd) : backEnd_(backEnd), store_(backEnd.machine) {
    if (SimDefaultsSnapshot snapshot = store_.read(); snapshot.ok()) {
        stored_ = std::move(snapshot.values);
    }
    if (backEnd_.watcher) {
        watchId_ = backEnd_.watcher->watch(std::string(SimDefaultsDevice::document), [this] { reload(); });
    }
}

SimPreferences::~SimPreferences() {
    if (backEnd_.watcher && watchId_ != 0) {
        // The watch callback captures this, so it must not outlive the object.
        backEnd_.watcher->unwatch(watchId_);
    }
}

void SimPreferences::registerDefaults(const std::map<std::string, PreferenceValue>& defaults) {
    for (const auto& [key, value] : defaults) {
        // Defaults stay in memory: they are not written to the store and notify nobody.
        registered_[key] = value;
    }
}

std::optional<PreferenceValue> SimPreferences::value(const std::string& key) const {
    if (const auto it = stored_.find(key); it != stored_.end()) {
        return it->second;
    }
    if (const auto it = registered_.find(key); it != registered_.end()) {
        return it->second;
    }
    return std::nullopt;
}

void SimPreferences::set(const std::string& key, const PreferenceValue& value) {
    const auto it = stored_.find(key);
    const bool changed = it == stored_.end() || it->second != value;
    // The copy is updated first, so a reload that reads the same value back finds no difference
    // and does not notify again.
    stored_[key] = value;
    store_.write(key, value);
    if (changed) {
        notify(key);
    }
}

void SimPreferences::remove(const std::string& key) {
    const bool present = stored_.erase(key) != 0;
    store_.remove(key);
    if (present) {
        notify(key);
    }
}

Preferences::ObserverId SimPreferences::addObserver(std::function<void(const std::string& key)> handler) {
    const ObserverId id = nextObserver_++;
    observers_.emplace(id, std::move(handler));
    return id;
}

void SimPreferences::removeObserver(ObserverId id) {
    observers_.erase(id);
}

void SimPreferences::reload() {
    SimDefaultsSnapshot snapshot = store_.read();
    if (!snapshot.ok()) {
        // A failed read keeps the last known values instead of reporting every key as removed.
        return;
    }
    std::set<std::string> changed;
    for (const auto& [key, value] : snapshot.values) {
        const auto it = stored_.find(key);
        if (it == stored_.end() || it->second != value) {
            changed.insert(key);
        }
    }
    // Finds the removed keys: going from {a:1, b:2} to {a:1, c:3}, the first loop collects c and
    // this one b.
    for (const auto& [key, value] : stored_) {
        if (snapshot.values.count(key) == 0) {
            changed.insert(key);
        }
    }
    // Replaced before anyone is told, so an observer that calls value() sees the new state of all
    // keys.
    stored_ = std::move(snapshot.values);
    for (const std::string& key : changed) {
        notify(key);
    }
}

void SimPreferences::notify(const std::string& key) {
    std::vector<ObserverId> ids;
    for (const auto& [id, handler] : observers_) {
        ids.push_back(id);
    }
    for (const ObserverId id : ids) {
        // An observer may remove itself or others.
        const auto it = observers_.find(id);
        if (it != observers_.end()) {
            // Copied because a handler that removes itself would otherwise destroy the function
            // while it runs.
            const auto handler = it->second;
            handler(key);
        }
    }
}

} // namespace tavrin
