#pragma once

#include "Tavrin/ports/Registration.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tavrin {

// A global hot key's identity: an application-chosen four-character signature and a number.
struct HotKeyId {
    std::uint32_t signature = 0;
    std::uint32_t id = 0;

    friend bool operator==(HotKeyId, HotKeyId) = default;
};

// A key combination in the platform's terms: a virtual key code and modifier bits (Command 0x100, Option 0x800,
// Control 0x1000, Shift 0x200), which back ends translate to their own.
struct HotKeyCombination {
    std::uint32_t keyCode = 0;
    std::uint32_t modifiers = 0;

    friend bool operator==(HotKeyCombination, HotKeyCombination) = default;
};

// Global hot keys: combinations that reach the application whichever application is in front. Main thread only.
class HotKeys {
public:
    // Status codes of registerHotKey.
    static constexpr int kStatusOK = 0;
    // The combination is registered already, by another application or another part of this one.
    static constexpr int kStatusTaken = -9878;
    // The platform cannot register global hot keys (no such service in this session).
    static constexpr int kStatusUnavailable = -9870;

    // A registered combination; destroying it unregisters.
    using HotKeyRef = std::unique_ptr<Registration>;
    struct RegisterResult {
        int status = kStatusUnavailable;
        HotKeyRef hotKey; // null unless status is kStatusOK
    };

    HotKeys() = default;
    HotKeys(const HotKeys&) = delete;
    HotKeys& operator=(const HotKeys&) = delete;
    virtual ~HotKeys() = default;

    // Calls handler on the main thread for every hot-key press of the process, with the pressed key's identity,
    // or none when the event's identity could not be read. Removed when the registration is destroyed.
    virtual std::unique_ptr<Registration> installPressHandler(std::function<void(std::optional<HotKeyId>)> handler) = 0;
    // Registers the combination under the identity.
    virtual RegisterResult registerHotKey(HotKeyCombination combination, HotKeyId id) = 0;
};

} // namespace tavrin
