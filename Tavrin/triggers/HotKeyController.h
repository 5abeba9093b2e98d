#pragma once

#include "Tavrin/ports/HotKeys.h"

#include <functional>
#include <memory>
#include <string>

namespace tavrin {

// The global shortcut Control-Option-Command-L over the platform's hot keys. Reports presses of its own hot key;
// what a press does is the application controller's decision.
class HotKeyController {
public:
    static constexpr HotKeyCombination kCombination{37, 0x1900}; // L with Command, Option and Control
    static constexpr HotKeyId kId{('T' << 24) | ('v' << 16) | ('L' << 8) | '1', 1};

    // Installs the press handler at once; registers nothing.
    HotKeyController(HotKeys& hotKeys, std::function<void()> onPressed, std::function<void(const std::string&)> log);
    HotKeyController(const HotKeyController&) = delete;
    HotKeyController& operator=(const HotKeyController&) = delete;
    // Unregisters the hot key and removes the handler.
    ~HotKeyController();

    // Registers the combination unless it is registered already; a failure is logged and leaves it unregistered.
    void registerHotKey();
    void unregisterHotKey();
    bool isRegistered() const { return hotKeyRef_ != nullptr; }
    // The platform had no global hot keys to give at the last try (not another program holding the combination).
    bool wasUnavailable() const { return lastStatus_ == HotKeys::kStatusUnavailable; }

private:
    void handlePress(std::optional<HotKeyId> id) const;

    HotKeys& hotKeys_;
    HotKeys::HotKeyRef hotKeyRef_;
    std::unique_ptr<Registration> handlerRef_;
    std::function<void()> onPressed_;
    std::function<void(const std::string&)> log_;
    int lastStatus_ = HotKeys::kStatusOK;
};

} // namespace tavrin
