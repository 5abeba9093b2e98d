#pragma once

#include "Tavrin/ports/Registration.h"
#include "Tavrin/ports/Scheduler.h"

#include "platform/linux/DbusSignalRelay.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace tavrin {

// One message bus under a connection of our own that is made again after the bus went away (Qt's default
// connections stay dead once their bus is gone). The loss is logged and told at once, from the bus's own
// Disconnected signal; new connections are tried after 0.25 s, doubling up to 2 s, on the scheduler (only while the
// bus is away, so that one that comes back is found well inside the lid lock's grace). Subscriptions
// made here are renewed on every new connection. Main thread, except connection(), which any thread may call.
class ReconnectingBus final : public QObject {
    Q_OBJECT
public:
    using LogFn = std::function<void(std::string_view)>;
    using PropertiesHandler = PropertiesChangedHandler;

    static constexpr std::chrono::milliseconds kFirstRetry{250};
    static constexpr std::chrono::milliseconds kMaxRetry{2000};

    // type: QDBusConnection::SystemBus or SessionBus (the address from the environment, as Qt reads it). Without a
    // scheduler a lost bus is not connected again.
    ReconnectingBus(QDBusConnection::BusType type, Scheduler* scheduler, LogFn log);
    ~ReconnectingBus() override;

    QDBusConnection connection() const;
    bool isConnected() const { return connection().isConnected(); }
    // "system bus" or "session bus", for log lines.
    const char* name() const;

    // handler(false) once the bus went away, handler(true) once connected again, until the registration goes.
    std::unique_ptr<Registration> observe(std::function<void(bool connected)> handler);

    // A signal subscription made again on every new connection (none while there is no bus); onRenewed, when given,
    // runs after each renewal, so that a state that changed while the bus was away is read afresh.
    std::unique_ptr<Registration> subscribe(const QString& service, const QString& path, const QString& interface,
                                            const QString& signal, DbusSignalRelay::Handler handler,
                                            std::function<void()> onRenewed = {});
    // The standard PropertiesChanged of one object, renewed the same way.
    std::unique_ptr<Registration> subscribePropertiesChanged(const QString& service, const QString& path,
                                                             PropertiesHandler handler,
                                                             std::function<void()> onRenewed = {});

public Q_SLOTS:
    void noteDisconnected(const QDBusMessage& message);

private:
    struct Listeners;
    class Listening;

    void adopt(QDBusConnection connection);
    void scheduleAttempt();
    void attempt();
    void tell(bool connected);
    void log(const std::string& line) const;

    QDBusConnection::BusType type_;
    Scheduler* scheduler_;
    LogFn log_;
    mutable std::mutex mutex_;
    QDBusConnection connection_;
    int generation_ = 0;
    bool lost_ = false;
    std::chrono::milliseconds nextRetry_ = kFirstRetry;
    Timer retry_;
    std::shared_ptr<Listeners> listeners_;
};

} // namespace tavrin
