#pragma once

namespace tavrin {

// Keeps the machine from sleeping through inactivity while held. It ends with the process. Main thread.
class IdleSleepBlock {
public:
    IdleSleepBlock() = default;
    IdleSleepBlock(const IdleSleepBlock&) = delete;
    IdleSleepBlock& operator=(const IdleSleepBlock&) = delete;
    virtual ~IdleSleepBlock() = default;

    // Takes the block; false when the platform refuses. Holding it already is an error of the caller.
    virtual bool hold() = 0;
    // Gives it back; nothing when not held.
    virtual void release() = 0;
    virtual bool isHeld() const = 0;
};

} // namespace tavrin
