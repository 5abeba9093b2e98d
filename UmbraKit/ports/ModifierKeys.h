#pragma once

#include <cstdint>

namespace umbra {

// Which event-source state to ask (the hardware state or the combined session state).
enum class EventSourceState : std::uint8_t { hidSystem, combinedSession };

// Modifier-key flag bits as the platform reports them.
using EventFlags = std::uint64_t;
inline constexpr EventFlags kEventFlagMaskAlternate = 0x80000; // Option

// Current modifier-key state. Called from the sampling thread: implementations must be thread-safe and quick.
class ModifierKeys {
public:
    ModifierKeys() = default;
    ModifierKeys(const ModifierKeys&) = delete;
    ModifierKeys& operator=(const ModifierKeys&) = delete;
    virtual ~ModifierKeys() = default;

    virtual EventFlags flagsState(EventSourceState state) const = 0;
};

} // namespace umbra
