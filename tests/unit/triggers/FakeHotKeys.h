/*
 * Stands in for the system's global hot keys, so that tests can register combinations and press
 * them by hand. Press handlers and registered combinations sit in two maps, and the Registration
 * returned for an entry removes it when destroyed. A press reaches each handler with the identity
 * stored at registration.
 */
#pragma once

#include "Tavrin/ports/HotKeys.h"

#include <map>
#include <optional>
#include <utility>

namespace tavrin::testing {

// Hot keys of one process: a press handler list, the registered combinations and a switch for "taken".
class FakeHotKeys final : public HotKeys {
public:
    bool taken = false;
    // The session offers no global hot keys at all.
    bool unavailable = false;
    // Counts attempts, including those that fail.
    int registerCalls = 0;
    std::map<int, std::pair<HotKeyCombination, HotKeyId>> registered;

    void press(std::optional<HotKeyId> id) {
        // Works on a copy, so a handler may remove itself or others during the press.
        const auto handlers = handlers_;
        for (const auto& [key, fn] : handlers) {
            fn(id);
        }
    }
    // A press of the combination, if something registered it.
    void pressCombination(HotKeyCombination combination) {
        for (const auto& [key, entry] : registered) {
            if (entry.first == combination) {
                press(entry.second);
                return;
            }
        }
    }
    std::size_t handlerCount() const { return handlers_.size(); }

    std::unique_ptr<Registration> installPressHandler(std::function<void(std::optional<HotKeyId>)> handler) override {
        const int id = next_++;
        handlers_.emplace(id, std::move(handler));
        return std::make_unique<Erase<Handler>>(handlers_, id);
    }
    RegisterResult registerHotKey(HotKeyCombination combination, HotKeyId id) override {
        ++registerCalls;
        // Checked first: with both switches set, the status is "taken".
        if (taken) {
            return {kStatusTaken, nullptr};
        }
        if (unavailable) {
            return {kStatusUnavailable, nullptr};
        }
        const int key = next_++;
        registered.emplace(key, std::make_pair(combination, id));
        return {kStatusOK, std::make_unique<Erase<std::pair<HotKeyCombination, HotKeyId>>>(registered, key)};
    }

private:
    using Handler = std::function<void(std::optional<HotKeyId>)>;
    // Refers to the map inside FakeHotKeys, so it must be destroyed before that object.
    template <class T> struct Erase final : Registration {
        Erase(std::map<int, T>& m, int i) : map(m), id(i) {}
        ~Erase() override { map.erase(id); }
        std::map<int, T>& map;
        int id;
    };
    std::map<int, Handler> handlers_;
    int next_ = 1;
};

} // namespace tavrin::testing
