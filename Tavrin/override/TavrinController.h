#pragma once

#include "Tavrin/ports/IdleSleepBlock.h"
#include "Tavrin/ports/LidSleepOverride.h"

#include <functional>
#include <memory>
#include <string_view>

namespace tavrin {

using LogFn = std::function<void(std::string_view)>;

// The only code that changes the machine's lid behaviour: sets and clears the lid-sleep override and, while armed,
// holds the idle-sleep block. A set or clear is confirmed only by the platform's success.
class TavrinController {
public:
    // Opens the override; none when the machine offers none. Publishes its signal-safe clear for the signal
    // handlers. The ports must outlive the controller.
    static std::unique_ptr<TavrinController> create(LidSleepOverride& lidSleepOverride, IdleSleepBlock& idleSleepBlock);
    // Clears the override and releases everything.
    ~TavrinController();
    TavrinController(const TavrinController&) = delete;
    TavrinController& operator=(const TavrinController&) = delete;

    // Sets the override and makes sure the block is held; also re-sends the override while armed.
    bool enable();
    // Clears the override and releases the block (the block goes whatever the clear returned).
    bool disable();

    // Clears the override through means of its own; touches no controller.
    static bool clearWithFreshConnection(LidSleepOverride& lidSleepOverride);

    bool hasAssertion() const { return idleSleepBlock_.isHeld(); }
    LidSleepOverride& lidSleepOverride() const { return lidSleepOverride_; }

private:
    TavrinController(LidSleepOverride& lidSleepOverride, IdleSleepBlock& idleSleepBlock);

    LidSleepOverride& lidSleepOverride_;
    IdleSleepBlock& idleSleepBlock_;
};

// The clear sequence of every disarm, retry and exit path: two tries on the controller, then a fresh clear.
// With no controller, only the fresh clear (and nothing logged).
bool clearOverrideWithFallback(TavrinController* controller, LidSleepOverride& lidSleepOverride, const LogFn& log);

} // namespace tavrin
