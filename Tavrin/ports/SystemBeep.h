#pragma once

namespace tavrin {

// The system's alert sound, the feedback for a request that could not be carried out.
class SystemBeep {
public:
    SystemBeep() = default;
    SystemBeep(const SystemBeep&) = delete;
    SystemBeep& operator=(const SystemBeep&) = delete;
    virtual ~SystemBeep() = default;

    // Main thread. Sounds the beep once.
    virtual void beep() = 0;
};

} // namespace tavrin
