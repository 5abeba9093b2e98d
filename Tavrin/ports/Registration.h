#pragma once

namespace tavrin {

// Keeps a handler registered with a port (an observer, a change handler); unregisters when destroyed.
class Registration {
public:
    Registration() = default;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    virtual ~Registration() = default;
};

} // namespace tavrin
