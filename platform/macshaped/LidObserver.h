#pragma once

#include "platform/macshaped/RootDomain.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tavrin {

// Reads the root domain's lid state and reports every lid state change: true = closed, false = open, none =
// unreadable. Holds no policy. Main thread only.
class LidObserver {
public:
    using Handler = std::function<void(std::optional<bool> closed)>;

    static constexpr const char* kClamshellStateKey = "AppleClamshellState";
    // The power-management family's message announcing a lid state change.
    static constexpr std::uint32_t kClamshellStateChangeMessage = 0xE0034100u;

    // Observes root (the controller's service; the observer holds its own reference). None when the notification
    // port or the interest registration cannot be made. rootDomain must outlive the observer.
    static std::unique_ptr<LidObserver> create(RootDomain& rootDomain, IoService root, Handler onChange);

    LidObserver(const LidObserver&) = delete;
    LidObserver& operator=(const LidObserver&) = delete;
    ~LidObserver();

    // The current "AppleClamshellState": none when absent or not a Boolean.
    std::optional<bool> isLidClosed() const;

private:
    LidObserver(RootDomain& rootDomain, IoService root);
    void handleMessage(std::uint32_t messageType);

    RootDomain& rootDomain_;
    IoService root_;
    Handler onChange_;
    std::unique_ptr<InterestNotification> notification_;
};

} // namespace tavrin
