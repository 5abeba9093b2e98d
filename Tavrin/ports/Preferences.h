#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace tavrin {

// A stored preference value: Bool, integer or date, as the platform's defaults database holds them.
using PreferenceValue = std::variant<bool, std::int64_t, std::chrono::system_clock::time_point>;

// The per-user defaults of the application (its domain in the defaults database).
class Preferences {
public:
    using ObserverId = std::uint64_t;

    Preferences() = default;
    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;
    virtual ~Preferences() = default;

    // Registered defaults answer for keys that have no stored value. Held in memory only; nothing is written.
    virtual void registerDefaults(const std::map<std::string, PreferenceValue>& defaults) = 0;
    // The stored value, else the registered default, else none.
    virtual std::optional<PreferenceValue> value(const std::string& key) const = 0;
    // Stores a value; observers are told.
    virtual void set(const std::string& key, const PreferenceValue& value) = 0;
    // Removes the stored value (the registered default answers again); observers are told.
    virtual void remove(const std::string& key) = 0;

    // Calls handler on the main thread with the key whenever a value changes, through this object or from outside
    // the process. Returns a non-zero id for removeObserver().
    virtual ObserverId addObserver(std::function<void(const std::string& key)> handler) = 0;
    virtual void removeObserver(ObserverId id) = 0;

    // Why the stored preferences are not in use (their place could be steered by someone else), in a sentence for
    // the user; empty when they are. While refused, the registered defaults answer and changes live in memory only.
    virtual std::string refusal() const { return {}; }

    // Typed reads with the defaults database's answers for a missing or differently typed value.
    bool boolValue(const std::string& key) const {
        const auto v = value(key);
        if (!v) {
            return false;
        }
        if (const bool* b = std::get_if<bool>(&*v)) {
            return *b;
        }
        if (const std::int64_t* i = std::get_if<std::int64_t>(&*v)) {
            return *i != 0;
        }
        return false;
    }
    std::int64_t integerValue(const std::string& key) const {
        const auto v = value(key);
        if (!v) {
            return 0;
        }
        if (const std::int64_t* i = std::get_if<std::int64_t>(&*v)) {
            return *i;
        }
        if (const bool* b = std::get_if<bool>(&*v)) {
            return *b ? 1 : 0;
        }
        return 0;
    }
    std::optional<std::chrono::system_clock::time_point> dateValue(const std::string& key) const {
        const auto v = value(key);
        if (!v) {
            return std::nullopt;
        }
        if (const auto* d = std::get_if<std::chrono::system_clock::time_point>(&*v)) {
            return *d;
        }
        return std::nullopt;
    }
};

} // namespace tavrin
