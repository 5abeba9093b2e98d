#pragma once

#include "platform/sim/desktop/SimPasteboardDevice.h"

#include "Tavrin/ports/Pasteboard.h"

namespace tavrin {

// The Pasteboard port on the simulated pasteboard, shared with tavrin-sim through the state directory.
class SimPasteboard final : public Pasteboard {
public:
    explicit SimPasteboard(std::shared_ptr<SimMachine> machine) : device_(std::move(machine)) {}

    bool setText(const std::string& text) override { return device_.setText(text).ok; }
    std::string text() const override {
        std::string error;
        return device_.text(error);
    }

private:
    SimPasteboardDevice device_;
};

} // namespace tavrin
