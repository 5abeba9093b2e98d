#pragma once

#include "platform/sim/machine/SimMachine.h"

#include <memory>
#include <string>
#include <string_view>

namespace tavrin {

// The simulated general pasteboard: its plain text in the document "pasteboard" ({"text": ...}).
class SimPasteboardDevice {
public:
    static constexpr std::string_view document = "pasteboard";
    // Documents stay small; a larger text is refused rather than stored in part.
    static constexpr std::size_t maxTextSize = 256 * 1024;

    explicit SimPasteboardDevice(std::shared_ptr<SimMachine> machine) : machine_(std::move(machine)) {}

    // Replaces the pasteboard's content with text.
    SimStatus setText(const std::string& text) const;
    // The text, empty when there is none; error set when the document cannot be read.
    std::string text(std::string& error) const;

private:
    std::shared_ptr<SimMachine> machine_;
};

} // namespace tavrin
