#pragma once

#include "Tavrin/ports/HotKeys.h"

namespace tavrin::macos {

// Global hot keys through the Carbon event manager on the application's event target. Presses arrive as
// kEventHotKeyPressed events on the main thread.
class CarbonHotKeys final : public HotKeys {
public:
    std::unique_ptr<Registration> installPressHandler(std::function<void(std::optional<HotKeyId>)> handler) override;
    RegisterResult registerHotKey(HotKeyCombination combination, HotKeyId id) override;
};

} // namespace tavrin::macos
