#pragma once

#include "platform/sim/machine/SimMachine.h"

#include "Tavrin/ports/HotKeys.h"

#include <memory>
#include <string_view>

namespace tavrin {

// The global hot keys other programs own on the simulated MacBook, in the document "hotkeys": {"taken": true} when
// another program has registered Control-Option-Command-L.
class SimHotKeysDevice {
public:
    static constexpr std::string_view document = "hotkeys";
    // Control-Option-Command-L: the L key (37) with Command, Option and Control.
    static constexpr HotKeyCombination shortcut{37, 0x1900};

    explicit SimHotKeysDevice(std::shared_ptr<SimMachine> machine) : machine_(std::move(machine)) {}

    // Whether another program owns the combination; error set when the document cannot be read.
    bool isTaken(HotKeyCombination combination, std::string& error) const;
    SimStatus setShortcutTaken(bool taken) const;

private:
    std::shared_ptr<SimMachine> machine_;
};

} // namespace tavrin
