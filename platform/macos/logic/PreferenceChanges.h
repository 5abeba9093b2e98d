#pragma once

#include "Tavrin/ports/Preferences.h"

#include <map>
#include <optional>
#include <string>

namespace tavrin::macos {

// The values last seen of the watched user defaults: the system reports that a key was written (by us or by another
// process), and only a value that differs from the last one seen is a change to tell.
class PreferenceChanges {
public:
    // Starts watching the key at its current value; false when it was watched already.
    bool watch(const std::string& key, std::optional<PreferenceValue> now);
    bool watched(const std::string& key) const { return seen_.count(key) != 0; }
    // The key's value now; true when it differs from the last one seen (a key not watched before is only noted).
    bool update(const std::string& key, std::optional<PreferenceValue> now);
    const std::map<std::string, std::optional<PreferenceValue>>& seen() const { return seen_; }

private:
    std::map<std::string, std::optional<PreferenceValue>> seen_;
};

} // namespace tavrin::macos
