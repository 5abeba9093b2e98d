/*
 * Remembers the last value seen for each key, so that update can tell a real change from a repeat.
 */
#include "platform/macos/logic/PreferenceChanges.h"

namespace tavrin::macos {

// True only for a new key; emplace leaves an existing key's value alone.
bool PreferenceChanges::watch(const std::string& key, std::optional<PreferenceValue> now) {
    return seen_.emplace(key, std::move(now)).second;
}

bool PreferenceChanges::update(const std::string& key, std::optional<PreferenceValue> now) {
    const auto found = seen_.find(key);
    if (found == seen_.end()) {
        seen_.emplace(key, std::move(now));
        return false;
    }
    if (found->second == now) {
        return false;
    }
    found->second = std::move(now);
    return true;
}

} // namespace tavrin::macos
