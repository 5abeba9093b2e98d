#pragma once

#include "Tavrin/ports/LeaseRequest.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>

class QDBusServiceWatcher;

namespace tavrin {

// A lease's caller on the session bus: the unique name that called ArmWhileRunning. It is gone when that name
// leaves the bus (NameOwnerChanged, which the bus sends however the caller ended), finished when it calls Finished
// for its lease; LeaseEnded is sent to it alone. Main thread.
class DbusLeaseCaller final : public LeaseCaller {
public:
    // What the inbox shares with the caller, so that a Finished call from that name reaches its lease.
    struct Line {
        QString uniqueName;
        std::uint64_t lease = 0; // set once the lease is granted
        Events events;
    };

    // name: who it is, for log lines ("tavrinctl (pid 4200)").
    DbusLeaseCaller(QDBusConnection bus, std::string name, std::shared_ptr<Line> line);
    ~DbusLeaseCaller() override;

    std::string name() const override { return name_; }
    void watch(Events events) override;
    void ended(const std::string& reason) override;

    // "tavrinctl (pid 4200)" for the process behind a unique name, or the name itself when the bus does not say.
    static std::string describe(const QDBusConnection& bus, const QString& uniqueName);

private:
    void goneAway();

    QDBusConnection bus_;
    std::string name_;
    std::shared_ptr<Line> line_;
    std::unique_ptr<QDBusServiceWatcher> watcher_;
    QObject context_; // receives the queued "already gone" call; goes with this object
};

} // namespace tavrin
