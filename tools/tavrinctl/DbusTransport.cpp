/*
 * Carries tavrinctl's requests over the D-Bus session bus and sorts replies and bus errors into
 * the outcomes of Reply. A request answered "not ready" waits on a ReadyWatch and is then sent
 * again, with one deadline for the whole exchange. hold() sets up a DbusHeldLease, arms through
 * call() and then passes the granted number to the lease. The signal slots run from the event
 * loop, not during a blocking call, so what arrives meanwhile stays queued until the loop next
 * turns.
 */
#include "tools/tavrinctl/DbusTransport.h"

#include "platform/dbus/AutomationBus.h"
#include "platform/dbus/DesktopNotification.h"
#include "platform/dbus/QtDbusTypes.h"

#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

namespace Bus = tavrin::AutomationBus;

// Notices the Ready property turning true, from the moment it is made: made before the first call, so a change
// between a "not ready" answer and the wait is not missed.
class ReadyWatch : public QObject {
    Q_OBJECT
public:
    explicit ReadyWatch(QDBusConnection bus) : bus_(std::move(bus)) {
        bus_.connect(QString::fromLatin1(tavrin::AutomationBus::kService),
                     QString::fromLatin1(tavrin::AutomationBus::kPath),
                     QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"), this,
                     SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    }

    // Whether Ready is true, or turns true before the deadline.
    bool wait(QDeadlineTimer deadline) {
        // Ready may have turned true before the subscription existed, or its signal may still be
        // queued behind a blocking call. Asking for the property covers both cases, which waiting
        // for the signal alone would not.
        if (ready_ || readyNow()) {
            return true;
        }
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(this, &ReadyWatch::becameReady, &loop, &QEventLoop::quit);
        // readyNow() can take up to 5000 ms, so the deadline may have passed by now.
        // remainingTime() is then 0 and the timer ends the loop almost at once.
        timer.start(static_cast<int>(deadline.remainingTime()));
        if (!ready_) {
            loop.exec();
        }
        return ready_;
    }

signals:
    void becameReady();

private slots:
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&) {
        const QString ready = QString::fromLatin1(tavrin::AutomationBus::kPropertyReady);
        // A change that does not mention Ready gives an invalid QVariant here, which reads as
        // false. A change to false is passed over too, so ready_ moves in one direction.
        if (interface == QLatin1String(tavrin::AutomationBus::kInterface) && changed.value(ready).toBool()) {
            ready_ = true;
            emit becameReady();
        }
    }

private:
    bool readyNow() {
        QDBusMessage get = QDBusMessage::createMethodCall(
            QString::fromLatin1(tavrin::AutomationBus::kService), QString::fromLatin1(tavrin::AutomationBus::kPath),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << QString::fromLatin1(tavrin::AutomationBus::kInterface)
            << QString::fromLatin1(tavrin::AutomationBus::kPropertyReady);
        // Asking for the property must not itself start Tavrin.
        get.setAutoStartService(false);
        const QDBusMessage reply = bus_.call(get, QDBus::Block, 5000);
        // Properties.Get wraps its value in a variant, hence the cast to QDBusVariant before the
        // bool is read. An error or an empty reply counts as not ready, and a true seen earlier is
        // kept.
        ready_ = ready_ || (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
                            qvariant_cast<QDBusVariant>(reply.arguments().at(0)).variant().toBool());
        return ready_;
    }

    QDBusConnection bus_;
    bool ready_ = false;
};

// The lease of tavrinctl run on the bus: told by LeaseEnded (sent to this connection alone) or by Tavrin's name
// leaving the bus that the lease ended early. Made before the lease is asked for, so neither can be missed.
class DbusHeldLease final : public QObject, public tavrinctl::HeldLease {
    Q_OBJECT
public:
    explicit DbusHeldLease(QDBusConnection bus)
        : bus_(std::move(bus)),
          watcher_(QString::fromLatin1(Bus::kService), bus_, QDBusServiceWatcher::WatchForUnregistration) {
        bus_.connect(QString::fromLatin1(Bus::kService), QString::fromLatin1(Bus::kPath),
                     QString::fromLatin1(Bus::kInterface), QStringLiteral("LeaseEnded"), this,
                     SLOT(leaseEnded(qulonglong, QString)));
        QObject::connect(&watcher_, &QDBusServiceWatcher::serviceUnregistered, this,
                         [this] { endedEarly("Tavrin went away; its next start clears the lid-sleep override"); });
    }

    // Must follow the grant before the event loop runs again: a LeaseEnded sent right behind the
    // reply is still queued then, and leaseEnded() compares it with this number.
    void granted(std::uint64_t lease) { lease_ = lease; }

    void finished(int status) override {
        if (over_) {
            return;
        }
        // Set before the call, so that a LeaseEnded or a lost name delivered afterwards is not
        // reported as an early end.
        over_ = true;
        QDBusMessage call =
            QDBusMessage::createMethodCall(QString::fromLatin1(Bus::kService), QString::fromLatin1(Bus::kPath),
                                           QString::fromLatin1(Bus::kInterface), QStringLiteral("Finished"));
        // The casts fix the D-Bus types of the arguments: the lease goes out as an unsigned 64-bit
        // number, the status as a signed 32-bit one.
        call << QVariant::fromValue(static_cast<qulonglong>(lease_)) << status;
        // If Tavrin has gone, the bus must not start it again just to be told that a command
        // finished.
        call.setAutoStartService(false);
        bus_.call(call, QDBus::Block, 5000); // a lease that has ended already is refused; nothing to do then
    }

private slots:
    void leaseEnded(qulonglong lease, const QString& reason) {
        if (lease == lease_) {
            endedEarly(reason.toStdString());
        }
    }

private:
    void endedEarly(const std::string& reason) {
        if (over_) {
            return;
        }
        // Set before the callback: a finished() called from inside it returns at once, and a
        // LeaseEnded followed by Tavrin's name leaving the bus is reported once.
        over_ = true;
        if (onEndedEarly) {
            onEndedEarly(reason);
        }
    }

    QDBusConnection bus_;
    QDBusServiceWatcher watcher_;
    std::uint64_t lease_ = 0;
    // Set by whichever comes first, finished() or an early end; the later one then does nothing.
    bool over_ = false;
};

namespace tavrinctl {

namespace {

bool startsWith(const QString& name, const char* prefix) {
    return name.startsWith(QLatin1String(prefix));
}

Reply replyOf(Reply::Outcome outcome, const QString& text) {
    return Reply{outcome, text.toStdString(), {}};
}

} // namespace

DbusTransport::DbusTransport(QDBusConnection bus, int timeoutMs) : bus_(std::move(bus)), timeoutMs_(timeoutMs) {}

// Asks the bus daemon rather than Tavrin, so a Tavrin that hangs still counts as running and one
// that is absent is not started. A failed query counts as not running.
bool DbusTransport::isRunning() {
    QDBusMessage hasOwner =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    hasOwner << QString::fromLatin1(Bus::kService);
    const QDBusMessage reply = bus_.call(hasOwner, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().at(0).toBool();
}

Reply DbusTransport::call(const Request& request) {
    if (!bus_.isConnected()) {
        return replyOf(Reply::Outcome::notRunning, QStringLiteral("no session bus, so no Tavrin to reach"));
    }
    ReadyWatch watch(bus_);
    const QDeadlineTimer deadline(timeoutMs_);
    for (;;) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            QString::fromLatin1(Bus::kService), QString::fromLatin1(Bus::kPath), QString::fromLatin1(Bus::kInterface),
            QString::fromStdString(request.method));
        message.setArguments(request.arguments);
        message.setAutoStartService(request.startApplication);
        // A retry gets what is left of the one deadline: after 24000 of 25000 ms, 1000 remain. The
        // floor of 1 keeps a positive timeout when the wait has used up the time.
        const int remaining = static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1));
        const QDBusMessage reply = bus_.call(message, QDBus::Block, remaining);
        if (reply.type() == QDBusMessage::ReplyMessage) {
            const QVariantList out = reply.arguments();
            // value() gives an invalid QVariant past the end of the list, so a method that returns
            // fewer values leaves the state empty and the lease 0.
            Reply answered{Reply::Outcome::answered, out.value(0).toString().toStdString(),
                           out.value(1).toString().toStdString()};
            // The method name is checked because a single string converts to QStringList as well.
            // The text is cleared because a list of exactly one line also converts to a string,
            // and would otherwise appear in both text and lines.
            if (out.size() == 1 && out.at(0).canConvert<QStringList>() && request.method == "Leases") {
                answered.text.clear();
                for (const QString& line : out.at(0).toStringList()) {
                    answered.lines.push_back(line.toStdString());
                }
            }
            answered.lease = out.value(2).toULongLong();
            return answered;
        }
        const QString name = reply.errorName();
        const QString text = reply.errorMessage().isEmpty() ? name : reply.errorMessage();
        if (name == QLatin1String(Bus::kErrorNotReady)) {
            // The deadline is checked first because wait() returns true at once when Ready has
            // already been seen, however little time is left. When the wait fails, Tavrin's own
            // "not ready" text becomes the refusal.
            if (!deadline.hasExpired() && watch.wait(deadline)) {
                continue;
            }
            return replyOf(Reply::Outcome::refused, text);
        }
        if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
            name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
            return replyOf(
                Reply::Outcome::notRunning,
                request.startApplication
                    ? QStringLiteral("Tavrin is not running, and the session bus cannot start it (%1)").arg(text)
                    : QStringLiteral("Tavrin is not running"));
        }
        // The bus has a family of errors under this prefix for a service it failed to launch, such
        // as Spawn.ExecFailed.
        if (startsWith(name, "org.freedesktop.DBus.Error.Spawn.")) {
            return replyOf(Reply::Outcome::notRunning, QStringLiteral("Tavrin could not be started: %1").arg(text));
        }
        // The bus reports NoReply both for a timeout and for a peer that disconnected before
        // replying, so only a second question, whether the name still has an owner, tells the two
        // apart.
        if (name == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
            name == QLatin1String("org.freedesktop.DBus.Error.Timeout")) {
            return isRunning() ? replyOf(Reply::Outcome::failed, QStringLiteral("Tavrin did not answer in time"))
                               : replyOf(Reply::Outcome::notRunning, QStringLiteral("Tavrin ended before it answered"));
        }
        if (name == QLatin1String(Bus::kErrorKernelRefused) || name == QLatin1String(Bus::kErrorAccessDenied) ||
            name == QLatin1String(Bus::kErrorInvalidArgs)) {
            return replyOf(Reply::Outcome::refused, text);
        }
        // The error name is added because these errors are not among those told apart above. Both
        // arguments go into one arg() call, so a "%2" inside the message is not replaced.
        return replyOf(Reply::Outcome::failed, QStringLiteral("%1 (%2)").arg(text, name));
    }
}

std::unique_ptr<HeldLease> DbusTransport::hold(const std::string& task, int pid, Reply& reply) {
    auto lease = std::make_unique<DbusHeldLease>(bus_);
    // The pid is cast to uint so that it is sent as UINT32; a plain int would go out as INT32 and
    // give the call a different signature.
    reply = call(
        Request{"ArmWhileRunning", {QString::fromStdString(task), QVariant::fromValue(static_cast<uint>(pid))}, true});
    if (reply.outcome != Reply::Outcome::answered) {
        return nullptr;
    }
    lease->granted(reply.lease);
    return lease;
}

bool DbusTransport::notify(const std::string& text) {
    const QDBusMessage message =
        tavrin::DesktopNotification::notifyCall(QStringLiteral("Tavrin"), QString::fromStdString(text));
    return bus_.isConnected() && bus_.call(message, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
}

std::unique_ptr<Transport> makePlatformTransport() {
    tavrin::registerQtDbusTypes();
    return std::make_unique<DbusTransport>(QDBusConnection::sessionBus());
}

} // namespace tavrinctl

#include "DbusTransport.moc"
