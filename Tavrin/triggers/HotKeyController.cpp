#include "Tavrin/triggers/HotKeyController.h"

#include <utility>

namespace tavrin {

HotKeyController::HotKeyController(HotKeys& hotKeys, std::function<void()> onPressed,
                                   std::function<void(const std::string&)> log)
    : hotKeys_(hotKeys), onPressed_(std::move(onPressed)), log_(std::move(log)) {
    // The handler outlives no controller: its registration is a member, removed in the destructor.
    handlerRef_ = hotKeys_.installPressHandler([this](std::optional<HotKeyId> id) { handlePress(id); });
}

HotKeyController::~HotKeyController() {
    hotKeyRef_.reset();
    handlerRef_.reset();
}

void HotKeyController::registerHotKey() {
    if (hotKeyRef_) {
        return;
    }
    HotKeys::RegisterResult result = hotKeys_.registerHotKey(kCombination, kId);
    lastStatus_ = result.status;
    if (result.status != HotKeys::kStatusOK || !result.hotKey) {
        hotKeyRef_.reset();
        if (log_) {
            log_("hotkey registration FAILED (status " + std::to_string(result.status) + "); shortcut arming inactive");
        }
        return;
    }
    hotKeyRef_ = std::move(result.hotKey);
}

void HotKeyController::unregisterHotKey() {
    hotKeyRef_.reset();
}

// Presses of hot keys registered by other code in the process carry other identities and are not ours.
void HotKeyController::handlePress(std::optional<HotKeyId> id) const {
    if (!id || *id != kId) {
        return;
    }
    if (onPressed_) {
        onPressed_();
    }
}

} // namespace tavrin
