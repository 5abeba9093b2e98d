#include "platform/linux/DbusLeaseCaller.h"

#include "platform/dbus/AutomationBus.h"

#include "core/os/ProcessInfo.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QTimer>

#include <utility>

namespace tavrin {

namespace Bus = AutomationBus;

DbusLeaseCaller::DbusLeaseCaller(QDBusConnection bus, std::string name, std::shared_ptr<Line> line)
    : bus_(std::move(bus)), name_(std::move(name)), line_(std::move(line)) {}

DbusLeaseCaller::~DbusLeaseCaller() {
    line_->events = {};
}

std::string DbusLeaseCaller::describe(const QDBusConnection& bus, const QString& uniqueName) {
    if (QDBusConnectionInterface* daemon = bus.interface()) {
        const QDBusReply<uint> pid = daemon->servicePid(uniqueName);
        if (pid.isValid() && pid.value() > 0) {
            const auto path = os::executablePath(static_cast<pid_t>(pid.value()));
            const std::string program = path ? path->substr(path->find_last_of('/') + 1) : "pid";
            return program + " (pid " + std::to_string(pid.value()) + ")";
        }
    }
    return uniqueName.toStdString();
}

void DbusLeaseCaller::watch(Events events) {
    line_->events = std::move(events);
    watcher_ =
        std::make_unique<QDBusServiceWatcher>(line_->uniqueName, bus_, QDBusServiceWatcher::WatchForUnregistration);
    // The end of the lease destroys this object and its watcher: never from inside the watcher's own signal.
    QObject::connect(watcher_.get(), &QDBusServiceWatcher::serviceUnregistered, &context_,
                     [this] { QTimer::singleShot(0, &context_, [this] { goneAway(); }); });
    // Watched from now on; a caller that left before is told on the next turn.
    QDBusConnectionInterface* daemon = bus_.interface();
    if (daemon == nullptr || !daemon->isServiceRegistered(line_->uniqueName).value()) {
        QTimer::singleShot(0, &context_, [this] { goneAway(); });
    }
}

void DbusLeaseCaller::goneAway() {
    // Once, and the lease's end destroys this object: the event is taken out first.
    line_->events.finished = nullptr;
    if (auto gone = std::exchange(line_->events.gone, nullptr)) {
        gone();
    }
}

void DbusLeaseCaller::ended(const std::string& reason) {
    QDBusMessage signal =
        QDBusMessage::createTargetedSignal(line_->uniqueName, QString::fromLatin1(Bus::kPath),
                                           QString::fromLatin1(Bus::kInterface), QStringLiteral("LeaseEnded"));
    signal << static_cast<qulonglong>(line_->lease) << QString::fromStdString(reason);
    bus_.send(signal);
}

} // namespace tavrin
