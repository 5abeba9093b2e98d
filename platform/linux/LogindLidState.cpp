#include "platform/linux/LogindLidState.h"

#include "platform/linux/DbusProperty.h"
#include "platform/linux/LogindInhibitor.h"
#include "platform/linux/ReconnectingBus.h"

#include <QDBusMessage>
#include <QTimer>

#include <algorithm>

namespace tavrin {

namespace {
const QString kUPowerService = QStringLiteral("org.freedesktop.UPower");
const QString kUPowerPath = QStringLiteral("/org/freedesktop/UPower");
} // namespace

struct LogindLidState::Observer {
    Handler handler;
    std::optional<bool> last;
};

class LogindLidState::ObserverRegistration final : public Registration {
public:
    ObserverRegistration(LogindLidState& state, std::shared_ptr<Observer> observer)
        : state_(state), observer_(std::move(observer)) {}
    ~ObserverRegistration() override { std::erase(state_.observers_, observer_); }

private:
    LogindLidState& state_;
    std::shared_ptr<Observer> observer_;
};

LogindLidState::LogindLidState(std::shared_ptr<ReconnectingBus> systemBus)
    : bus_(std::move(systemBus)), calls_(std::make_unique<QObject>()) {}

LogindLidState::~LogindLidState() {
    poll_.reset();
    calls_.reset(); // drops the answers still on their way
}

std::optional<bool> LogindLidState::isLidClosed() const {
    const QDBusConnection bus = bus_->connection();
    if (const auto v = readDbusProperty(bus, LogindInhibitor::kService, LogindInhibitor::kPath,
                                        LogindInhibitor::kManager, QStringLiteral("LidClosed"));
        v && v->typeId() == QMetaType::Bool) {
        return v->toBool();
    }
    if (const auto v =
            readDbusProperty(bus, kUPowerService, kUPowerPath, kUPowerService, QStringLiteral("LidIsClosed"));
        v && v->typeId() == QMetaType::Bool) {
        return v->toBool();
    }
    return std::nullopt;
}

std::unique_ptr<Registration> LogindLidState::observeChanges(Handler handler) {
    if (!bus_->isConnected()) {
        return nullptr;
    }
    if (!logindRelay_) {
        // A change that carries its value is taken as it came, so that a quick close and open are both seen; an
        // invalidated one is read afresh.
        const auto onChange = [this](const char* key) {
            return [this, key](const QString&, const QVariantMap& changed, const QStringList& invalidated) {
                if (const auto it = changed.find(key); it != changed.end() && it->typeId() == QMetaType::Bool) {
                    report(it->toBool());
                } else if (invalidated.contains(key)) {
                    check();
                }
            };
        };
        // A lid that moved while the bus was away is seen once it is back.
        logindRelay_ = bus_->subscribePropertiesChanged(LogindInhibitor::kService, LogindInhibitor::kPath,
                                                        onChange("LidClosed"), [this] {
                                                            // Unknown until logind is back as well.
                                                            if (const auto now = isLidClosed()) {
                                                                report(now);
                                                            }
                                                        });
        upowerRelay_ = bus_->subscribePropertiesChanged(kUPowerService, kUPowerPath, onChange("LidIsClosed"));
        watchUPower();
    }
    auto observer = std::make_shared<Observer>(Observer{std::move(handler), isLidClosed()});
    observers_.push_back(observer);
    return std::make_unique<ObserverRegistration>(*this, std::move(observer));
}

// Whether UPower, which announces every lid change, is there; asked again whenever its name changes hands and after
// the bus came back.
void LogindLidState::watchUPower() {
    upowerOwner_ = bus_->subscribe(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"),
        [this](const QDBusMessage& message) {
            const QVariantList args = message.arguments();
            if (args.size() != 3 || args.at(0).toString() != kUPowerService) {
                return;
            }
            upowerHasLid_ = false; // until the new owner says it has a lid
            updatePoll();
            if (!args.at(2).toString().isEmpty()) {
                readUPowerLid();
            }
        },
        [this] { readUPowerLid(); });
    readUPowerLid();
}

void LogindLidState::readUPowerLid() {
    readDbusPropertyAsync(bus_->connection(), kUPowerService, kUPowerPath, kUPowerService,
                          QStringLiteral("LidIsPresent"), calls_.get(), [this](std::optional<QVariant> present) {
                              upowerHasLid_ = present && present->typeId() == QMetaType::Bool && present->toBool();
                              updatePoll();
                          });
}

void LogindLidState::setPolling(bool on) {
    polling_ = on;
    updatePoll();
}

void LogindLidState::updatePoll() {
    if (!polling_ || upowerHasLid_) {
        poll_.reset();
        return;
    }
    if (!poll_) {
        poll_ = std::make_unique<QTimer>();
        poll_->setInterval(kPollInterval);
        QObject::connect(poll_.get(), &QTimer::timeout, poll_.get(), [this] { check(); });
        poll_->start();
    }
}

// Reads as isLidClosed() does, without waiting on the bus: logind first, then UPower.
void LogindLidState::check() {
    if (checking_) {
        return;
    }
    checking_ = true;
    const QDBusConnection bus = bus_->connection();
    readDbusPropertyAsync(bus, LogindInhibitor::kService, LogindInhibitor::kPath, LogindInhibitor::kManager,
                          QStringLiteral("LidClosed"), calls_.get(), [this, bus](std::optional<QVariant> closed) {
                              if (closed && closed->typeId() == QMetaType::Bool) {
                                  checking_ = false;
                                  report(closed->toBool());
                                  return;
                              }
                              readDbusPropertyAsync(bus, kUPowerService, kUPowerPath, kUPowerService,
                                                    QStringLiteral("LidIsClosed"), calls_.get(),
                                                    [this](std::optional<QVariant> upower) {
                                                        checking_ = false;
                                                        report(upower && upower->typeId() == QMetaType::Bool
                                                                   ? std::optional<bool>(upower->toBool())
                                                                   : std::nullopt);
                                                    });
                          });
}

void LogindLidState::report(std::optional<bool> now) {
    // A handler may drop its own registration; work on a copy.
    const auto observers = observers_;
    for (const auto& observer : observers) {
        if (observer->last != now) {
            observer->last = now;
            if (observer->handler) {
                observer->handler(now);
            }
        }
    }
}

} // namespace tavrin
