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
// PropertiesChanged (systemd sends none for LidClosed on many versions, UPower does), and, while polling is on
// (only while armed), from a slow poll; after the system bus came back the lid is read afresh. Each observer hears a
// state once per change. Main thread.
class LogindLidState final : public LidState {
public:
    static constexpr std::chrono::milliseconds kPollInterval{5000};

    explicit LogindLidState(std::shared_ptr<ReconnectingBus> systemBus);
    ~LogindLidState() override;

    std::optional<bool> isLidClosed() const override;
    std::unique_ptr<Registration> observeChanges(Handler handler) override;

    // The poll runs only while on; idle costs nothing.
    void setPolling(bool on);

private:
    struct Observer;
    class ObserverRegistration;
    void check();
    void report(std::optional<bool> closed);

    std::shared_ptr<ReconnectingBus> bus_;
    std::vector<std::shared_ptr<Observer>> observers_;
    std::unique_ptr<Registration> logindRelay_;
    std::unique_ptr<Registration> upowerRelay_;
    std::unique_ptr<QTimer> poll_;
};

} // namespace tavrin
