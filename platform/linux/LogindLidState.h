#pragma once

#include "Tavrin/ports/LidState.h"

#include <QDBusConnection>

#include <chrono>
#include <memory>
#include <vector>

class QTimer;

namespace tavrin {

class ReconnectingBus;

// The lid from logind's "LidClosed", else UPower's "LidIsClosed". Changes arrive from either one's
// PropertiesChanged (systemd sends none for LidClosed on many versions, UPower does). While polling is on (only while
// armed) and no UPower with a lid is on the bus to announce the changes, a slow poll reads the lid without waiting for
// the answer; after the system bus came back the lid is read afresh. Each observer hears a state once per change.
// Main thread.
class LogindLidState final : public LidState {
public:
    static constexpr std::chrono::milliseconds kPollInterval{5000};

    explicit LogindLidState(std::shared_ptr<ReconnectingBus> systemBus);
    ~LogindLidState() override;

    std::optional<bool> isLidClosed() const override;
    std::unique_ptr<Registration> observeChanges(Handler handler) override;

    // The poll runs only while on and UPower cannot announce the lid; idle costs nothing.
    void setPolling(bool on);

private:
    struct Observer;
    class ObserverRegistration;
    void check();
    void report(std::optional<bool> closed);
    void watchUPower();
    void readUPowerLid();
    void updatePoll();

    std::shared_ptr<ReconnectingBus> bus_;
    std::vector<std::shared_ptr<Observer>> observers_;
    std::unique_ptr<Registration> logindRelay_;
    std::unique_ptr<Registration> upowerRelay_;
    std::unique_ptr<Registration> upowerOwner_;
    std::unique_ptr<QTimer> poll_;
    // Parent of the answers on their way: none of their callbacks outlives this object.
    std::unique_ptr<QObject> calls_;
    bool polling_ = false;
    bool upowerHasLid_ = false; // UPower is on the bus with a lid, so its change signal carries every change
    bool checking_ = false;     // a poll's read is on its way
};

} // namespace tavrin
