#pragma once

#include "Tavrin/ports/Registration.h"

#include <functional>
#include <memory>
#include <optional>

namespace tavrin {

// The lid: closed or open, and its changes. Main thread.
class LidState {
public:
    using Handler = std::function<void(std::optional<bool> closed)>;

    LidState() = default;
    LidState(const LidState&) = delete;
    LidState& operator=(const LidState&) = delete;
    virtual ~LidState() = default;

    // true = closed, false = open, none = unreadable.
    virtual std::optional<bool> isLidClosed() const = 0;
    // Calls handler on the main thread with the fresh state after every lid change. None when changes cannot be
    // observed.
    virtual std::unique_ptr<Registration> observeChanges(Handler handler) = 0;
};

} // namespace tavrin
