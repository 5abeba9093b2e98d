#pragma once

#include "platform/sim/machine/SimMachine.h"
#include "platform/sim/machine/SimPageField.h"

#include "UmbraKit/ports/ModifierKeys.h"

#include <memory>
#include <string>

namespace tavrin {

// The modifier keys of the simulated MacBook, as two flag words: the hardware (HID system) state and the combined
// session state, set separately so that a key down in one and up in the other can be played. Kept in the shared
// page "modifiers.page", read by the application's sampling thread on every tick.
class SimModifierKeysDevice {
public:
    // Maps the page, creating it on a fresh machine (no key down). Null and a reason on failure.
    static std::shared_ptr<SimModifierKeysDevice> open(std::shared_ptr<SimMachine> machine, std::string& error);
    SimModifierKeysDevice(const SimModifierKeysDevice&) = delete;
    SimModifierKeysDevice& operator=(const SimModifierKeysDevice&) = delete;

    // --- Inputs (tavrin-sim, tests) ---
    // Sets or clears mask in the chosen state.
    void setKeys(umbra::EventSourceState state, umbra::EventFlags mask, bool down);
    // Every key up in both states.
    void reset();

    // --- Observables and the port's side ---
    // Inline, through word pointers taken once: the sampling thread reads both states on every tick, and each read is
    // then one load from the page without a call into the device's file.
    umbra::EventFlags flags(umbra::EventSourceState state) const { return simpage::field(word(state)).load(); }

private:
    SimModifierKeysDevice(std::shared_ptr<SimMachine> machine, SimSharedPage page);
    std::uint64_t& word(umbra::EventSourceState state) const {
        return state == umbra::EventSourceState::hidSystem ? *hidSystem_ : *combinedSession_;
    }

    std::shared_ptr<SimMachine> machine_;
    SimSharedPage page_;
    // The two flag words inside page_.
    std::uint64_t* hidSystem_;
    std::uint64_t* combinedSession_;
};

} // namespace tavrin
