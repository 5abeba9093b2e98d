#include "platform/linux/ReconnectingBus.h"

#include <QMetaObject>

#include <algorithm>

namespace tavrin {

namespace {

const QString kLocalPath = QStringLiteral("/org/freedesktop/DBus/Local");
const QString kLocalInterface = QStringLiteral("org.freedesktop.DBus.Local");

// A signal subscription that outlives connections: made on the current one, dropped with it, made again on the next.
class RenewedSubscription final : public Registration {
public:
    RenewedSubscription(ReconnectingBus& bus, QString service, QString path, QString interface, QString signal,
                        DbusSignalRelay::Handler handler, std::function<void()> onRenewed)
        : bus_(bus), service_(std::move(service)), path_(std::move(path)), interface_(std::move(interface)),
          signal_(std::move(signal)), handler_(std::move(handler)), onRenewed_(std::move(onRenewed)) {
        subscribeNow();
        watch_ = bus_.observe([this](bool connected) {
            if (!connected) {
                relay_.reset();
                return;
            }
            subscribeNow();
            if (onRenewed_) {
                onRenewed_();
            }
        });
    }

private:
    void subscribeNow() {
        relay_ = DbusSignalRelay::subscribe(bus_.connection(), service_, path_, interface_, signal_, handler_);
    }

    ReconnectingBus& bus_;
    QString service_, path_, interface_, signal_;
    DbusSignalRelay::Handler handler_;
    std::function<void()> onRenewed_;
    std::unique_ptr<DbusSignalRelay> relay_;
    std::unique_ptr<Registration> watch_;
};

} // namespace

struct ReconnectingBus::Listeners {
    std::map<std::uint64_t, std::shared_ptr<std::function<void(bool)>>> handlers;
    std::uint64_t nextId = 1;
};

class ReconnectingBus::Listening final : public Registration {
public:
    Listening(std::weak_ptr<Listeners> listeners, std::uint64_t id) : listeners_(std::move(listeners)), id_(id) {}
    ~Listening() override {
        if (const auto listeners = listeners_.lock()) {
            listeners->handlers.erase(id_);
        }
    }

private:
    std::weak_ptr<Listeners> listeners_;
    std::uint64_t id_;
};

ReconnectingBus::ReconnectingBus(QDBusConnection::BusType type, Scheduler* scheduler, LogFn log)
    : type_(type), scheduler_(scheduler), log_(std::move(log)), connection_(QString()),
      listeners_(std::make_shared<Listeners>()) {
    const QString name = QStringLiteral("tavrin-%1-0").arg(type_ == QDBusConnection::SystemBus ? "system" : "session");
    adopt(QDBusConnection::connectToBus(type_, name));
}

ReconnectingBus::~ReconnectingBus() {
    retry_.reset();
    QDBusConnection::disconnectFromBus(connection().name());
}

QDBusConnection ReconnectingBus::connection() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return connection_;
}

const char* ReconnectingBus::name() const {
    return type_ == QDBusConnection::SystemBus ? "system bus" : "session bus";
}

void ReconnectingBus::log(const std::string& line) const {
    if (log_) {
        log_(line);
    }
}

void ReconnectingBus::adopt(QDBusConnection connection) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        connection_ = connection;
    }
    if (connection.isConnected()) {
        // libdbus tells every connection's own filter that the bus is gone.
        connection.connect(QString(), kLocalPath, kLocalInterface, QStringLiteral("Disconnected"), this,
                           SLOT(noteDisconnected(QDBusMessage)));
    }
}

void ReconnectingBus::noteDisconnected(const QDBusMessage&) {
    // Out of the connection's own delivery before it is let go.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (lost_) {
                return;
            }
            lost_ = true;
            log(std::string("linux: the ") + name() + " went away; connecting again");
            QDBusConnection::disconnectFromBus(connection().name());
            tell(false);
            nextRetry_ = kFirstRetry;
            scheduleAttempt();
        },
        Qt::QueuedConnection);
}

void ReconnectingBus::scheduleAttempt() {
    if (scheduler_ == nullptr) {
        return;
    }
    retry_ = Timer(*scheduler_, scheduler_->after(nextRetry_, [this] {
        retry_.release();
        attempt();
    }));
}

void ReconnectingBus::attempt() {
    const QString name = QStringLiteral("tavrin-%1-%2")
                             .arg(type_ == QDBusConnection::SystemBus ? "system" : "session")
                             .arg(++generation_);
    QDBusConnection connection = QDBusConnection::connectToBus(type_, name);
    if (!connection.isConnected()) {
        QDBusConnection::disconnectFromBus(name);
        nextRetry_ = std::min(nextRetry_ * 2, kMaxRetry);
        scheduleAttempt();
        return;
    }
    adopt(connection);
    lost_ = false;
    log(std::string("linux: connected to the ") + this->name() + " again");
    tell(true);
}

void ReconnectingBus::tell(bool connected) {
    // A handler may end its own or another's registration; each is looked up again before it runs.
    std::vector<std::uint64_t> ids;
    for (const auto& [id, handler] : listeners_->handlers) {
        ids.push_back(id);
    }
    for (const std::uint64_t id : ids) {
        const auto it = listeners_->handlers.find(id);
        if (it == listeners_->handlers.end()) {
            continue;
        }
        const auto handler = it->second;
        (*handler)(connected);
    }
}

std::unique_ptr<Registration> ReconnectingBus::observe(std::function<void(bool connected)> handler) {
    const std::uint64_t id = listeners_->nextId++;
    listeners_->handlers.emplace(id, std::make_shared<std::function<void(bool)>>(std::move(handler)));
    return std::make_unique<Listening>(listeners_, id);
}

std::unique_ptr<Registration> ReconnectingBus::subscribe(const QString& service, const QString& path,
                                                         const QString& interface, const QString& signal,
                                                         DbusSignalRelay::Handler handler,
                                                         std::function<void()> onRenewed) {
    return std::make_unique<RenewedSubscription>(*this, service, path, interface, signal, std::move(handler),
                                                 std::move(onRenewed));
}

std::unique_ptr<Registration> ReconnectingBus::subscribePropertiesChanged(const QString& service, const QString& path,
                                                                          PropertiesHandler handler,
                                                                          std::function<void()> onRenewed) {
    return subscribe(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                     QStringLiteral("PropertiesChanged"), propertiesChangedHandler(std::move(handler)),
                     std::move(onRenewed));
}

} // namespace tavrin
