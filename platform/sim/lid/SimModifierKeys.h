#pragma once

#include "platform/sim/lid/SimModifierKeysDevice.h"

#include "UmbraKit/ports/ModifierKeys.h"

#include <memory>

namespace tavrin {

// The ModifierKeys port on the simulated keyboard. Thread-safe: atomic loads of a shared page.
class SimModifierKeys final : public umbra::ModifierKeys {
public:
    explicit SimModifierKeys(std::shared_ptr<SimModifierKeysDevice> device) : device_(std::move(device)) {}

    umbra::EventFlags flagsState(umbra::EventSourceState state) const override { return device_->flags(state); }

private:
    std::shared_ptr<SimModifierKeysDevice> device_;
};

} // namespace tavrin
