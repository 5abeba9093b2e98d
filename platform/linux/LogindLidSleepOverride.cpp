/*
 * Keeps the lid awake by holding a logind block lock, and watches that the lock still stands.
 * Setting checks the session and the other holders, takes the lock, then starts the watch;
 * clearing closes the lock and ends the watch. The descriptor sits in one process-wide atomic,
 * shared by all instances, so that a signal handler can close it too. When a scheduler is given,
 * session, bus and logind changes feed standing_, which calls back to take lost locks again and
 * whose reports reach the handler on a later turn.
 */
#include "platform/linux/LogindLidSleepOverride.h"

#include "platform/linux/LogindIdleSleepBlock.h"
#include "platform/linux/LogindInhibitor.h"
#include "platform/linux/ReconnectingBus.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

#include <atomic>
#include <unistd.h>

namespace tavrin {

namespace {

// The held lock's descriptor, -1 when none. Whoever exchanges it out closes it, so a signal handler and the main
// thread never close it twice.
std::atomic<int> gLidLockFd{-1};
// A signal handler may interrupt the main thread inside an exchange; an atomic built on a lock
// could then wait for ever.
static_assert(std::atomic<int>::is_always_lock_free);

// With 7 stored, the first caller gets 7 and closes it, and a later or interrupting one gets -1
// and does nothing. It only exchanges and closes, both allowed in a signal handler.
void closeHeldLock() noexcept {
    const int fd = gLidLockFd.exchange(-1);
    if (fd >= 0) {
        ::close(fd);
    }
}

// Leaves the watch, the log and the observer alone, since none of them may be touched from a
// signal handler. The argument is there only to fit the expected function type.
void closeFromSignal(std::uint64_t) noexcept {
    closeHeldLock();
}

// Applies to each call separately. With no session id given, set makes five blocking calls up to
// the lock (Id, GetSession, Active, ListInhibitors, Inhibit), the last two under LogindInhibitor's
// equal limit, so slow answers can hold the thread for up to 25 seconds.
constexpr int kCallTimeoutMs = 5000;

} // namespace

// Lives from startWatching to stopWatching, and its presence is the sign that watching has begun.
// Destroying it ends the subscriptions.
struct LogindLidSleepOverride::Watch {
    // The session's PropertiesChanged and the bus's loss and return, both kept across connections.
    std::unique_ptr<Registration> session;
    std::unique_ptr<Registration> bus;
    // logind's owner changes on the current connection.
    std::unique_ptr<QDBusServiceWatcher> logind;

    // Handing the watcher to deleteLater lets the event loop delete it after a running signal has
    // returned; deleting it at once could destroy the sender in the middle of its own delivery.
    ~Watch() {
        // It may be the one delivering.
        if (logind) {
            logind.release()->deleteLater();
        }
    }
};

// Ending this registration drops the one lasting reference to the handler, so reports already
// posted find nothing to call. It refers back to its owner and must be destroyed before it.
class LogindLidSleepOverride::StandingRegistration final : public Registration {
public:
    explicit StandingRegistration(LogindLidSleepOverride& owner) : owner_(owner) {}
    ~StandingRegistration() override { owner_.standingHandler_.reset(); }

private:
    LogindLidSleepOverride& owner_;
};

LogindLidSleepOverride::LogindLidSleepOverride(std::shared_ptr<ReconnectingBus> systemBus, std::string sessionId,
                                               Scheduler* scheduler, LogFn log)
    : bus_(std::move(systemBus)), sessionId_(std::move(sessionId)), scheduler_(scheduler), log_(std::move(log)) {
    // Without a scheduler standing_ stays null: set and clear still work, but nothing is watched,
    // reported or taken again.
    if (scheduler_ != nullptr) {
        standing_ = std::make_unique<LogindLockStanding>(
            *scheduler_, LogindLockStanding::Hooks{
                             .reclaim = [this](std::string& error) { return reclaim(error); },
                             .sessionActive =
                                 [this] {
                                     std::string error;
                                     return sessionActive(error);
                                 },
                             .report = [this](const OverrideStanding& standing) { report(standing); },
                             .log = [this](const std::string& line) { this->log(line); },
                         });
    }
}

LogindLidSleepOverride::~LogindLidSleepOverride() {
    // The watch goes first because its callbacks use this object and standing_. Unlike clear,
    // destruction neither logs nor tells the observer.
    watch_.reset();
    closeHeldLock();
}

void LogindLidSleepOverride::log(std::string_view line) const {
    if (log_) {
        log_(line);
    }
}

std::string LogindLidSleepOverride::inactiveSessionRefusal() {
    return "This login session is not the active one, and logind keeps the lid awake only for the active session. "
           "Switch to this session, then arm again.";
}

std::string LogindLidSleepOverride::foreignHolderRefusal(const std::string& who, unsigned pid) {
    return "\"" + who + "\" (pid " + std::to_string(pid) +
           ") handles the lid itself and may still suspend the laptop when it closes. Set the lid-close action in " +
           "its power settings to do nothing, then arm again.";
}

bool LogindLidSleepOverride::open() {
    // Nothing is opened ahead: a missing bus or logind fails each set with its reason instead of the launch.
    return true;
}

bool LogindLidSleepOverride::refuse(std::string text) {
    // The application logs and shows the refusal; logging it here too would double it.
    refusal_ = std::move(text);
    return false;
}

namespace {

// A property of a session object; none with error set when the call fails.
std::optional<QVariant> sessionProperty(const QDBusConnection& bus, const QString& path, const char* name,
                                        std::string& error) {
    QDBusMessage get =
        QDBusMessage::createMethodCall(LogindInhibitor::kService, path, "org.freedesktop.DBus.Properties", "Get");
    get << QString::fromLatin1(LogindInhibitor::kSession) << QString::fromLatin1(name);
    const QDBusMessage reply = bus.call(get, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) {
        error = (reply.errorName() + ": " + reply.errorMessage()).toStdString();
        return std::nullopt;
    }
    // Get wraps the value in a D-Bus variant. The inner value keeps whatever type the service
    // sent, so callers check it before use.
    return qdbus_cast<QDBusVariant>(reply.arguments().at(0)).variant();
}

} // namespace

// Gives the session's object path, or an empty one when it cannot be found. The path is asked of
// logind because it cannot be made by appending the id: logind escapes ids, so session 2 ends in
// "_32".
QString LogindLidSleepOverride::sessionPath(std::string& error) const {
    const QDBusConnection bus = bus_->connection();
    QString id = QString::fromStdString(sessionId_);
    if (id.isEmpty()) {
        // The caller's own session answers at "auto", but its signals come from its real path.
        const auto own = sessionProperty(bus, QStringLiteral("/org/freedesktop/login1/session/auto"), "Id", error);
        if (!own || own->typeId() != QMetaType::QString) {
            return {};
        }
        id = own->toString();
    }
    QDBusMessage call = QDBusMessage::createMethodCall(LogindInhibitor::kService, LogindInhibitor::kPath,
                                                       LogindInhibitor::kManager, "GetSession");
    call << id;
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) {
        error = (reply.errorName() + ": " + reply.errorMessage()).toStdString();
        return {};
    }
    return qdbus_cast<QDBusObjectPath>(reply.arguments().at(0)).path();
}

// Looks the path up anew on each call. The answer has three states: active, not active, or none
// when it could not be learned.
std::optional<bool> LogindLidSleepOverride::sessionActive(std::string& error) const {
    return sessionActiveAt(sessionPath(error), error);
}

std::optional<bool> LogindLidSleepOverride::sessionActiveAt(const QString& path, std::string& error) const {
    // Returns without touching error, so the reason sessionPath left there survives for the
    // caller.
    if (path.isEmpty()) {
        return std::nullopt;
    }
    const auto value = sessionProperty(bus_->connection(), path, "Active", error);
    if (!value) {
        return std::nullopt;
    }
    if (value->typeId() != QMetaType::Bool) {
        error = "the session's Active property is not a Boolean";
        return std::nullopt;
    }
    return value->toBool();
}

// Checks the lid lock and the companion's lock against a single list from logind. The answer is
// failed when either could not be taken, retaken when at least one was, and stood otherwise. If
// the lid lock is retaken and the companion's then fails, the answer is failed but the new lid
// lock is kept, so the next pass finds it listed.
LogindLockStanding::Reclaim LogindLidSleepOverride::reclaim(std::string& error) {
    std::vector<LogindInhibitor::Holder> holders;
    if (!LogindInhibitor::list(bus_->connection(), holders, error)) {
        return LogindLockStanding::Reclaim::failed;
    }
    auto result = LogindLockStanding::Reclaim::stood;
    if (!LogindInhibitor::listsOurs(holders, kWhat)) {
        const LogindInhibitor::Taken taken = LogindInhibitor::take(bus_->connection(), kWhat, kWhy, "block");
        if (taken.fd < 0) {
            error = taken.error;
            return LogindLockStanding::Reclaim::failed;
        }
        // The new lock is held before the old descriptor goes, so the lid is never free in between.
        const int previous = gLidLockFd.exchange(taken.fd);
        if (previous >= 0) {
            ::close(previous);
        }
        result = LogindLockStanding::Reclaim::retaken;
    }
    if (companion_ != nullptr) {
        const auto idle = companion_->reclaim(holders, error);
        if (idle == LogindLockStanding::Reclaim::failed) {
            return idle;
        }
        if (idle == LogindLockStanding::Reclaim::retaken) {
            result = idle;
        }
    }
    return result;
}

std::unique_ptr<Registration>
LogindLidSleepOverride::observeStanding(std::function<void(const OverrideStanding&)> handler) {
    if (!standing_) {
        return nullptr;
    }
    // There is one handler at a time; a later call replaces the earlier one.
    standingHandler_ = std::make_shared<std::function<void(const OverrideStanding&)>>(std::move(handler));
    return std::make_unique<StandingRegistration>(*this);
}

void LogindLidSleepOverride::report(const OverrideStanding& standing) {
    // Told on a later turn: the owner's answer (a disarm) ends the watch that may be delivering now.
    std::weak_ptr<std::function<void(const OverrideStanding&)>> weak = standingHandler_;
    // The task carries a copy of standing but only a weak reference to the handler, so a
    // registration ended before this turn silences the report. scheduler_ is not null here, since
    // reports come only through standing_.
    scheduler_->post([weak, standing] {
        if (const auto handler = weak.lock(); handler && *handler) {
            (*handler)(standing);
        }
    });
}

// Expects the lock to be held already, and does nothing when there is no standing_ or a watch
// exists. An empty path costs only the session subscription; the bus and logind are still watched.
void LogindLidSleepOverride::startWatching(const QString& path, const std::string& pathError) {
    if (!standing_ || watch_) {
        return;
    }
    watch_ = std::make_unique<Watch>();
    if (!path.isEmpty()) {
        watch_->session = bus_->subscribePropertiesChanged(
            LogindInhibitor::kService, path,
            [this](const QString& interface, const QVariantMap& changed, const QStringList& invalidated) {
                if (interface != QLatin1String(LogindInhibitor::kSession)) {
                    return;
                }
                // PropertiesChanged either carries the new value or merely names the property as
                // invalidated. In the second case the value has to be read, and if that fails no
                // change is passed on.
                if (const auto it = changed.find("Active"); it != changed.end() && it->typeId() == QMetaType::Bool) {
                    standing_->sessionActiveChanged(it->toBool());
                } else if (invalidated.contains("Active")) {
                    std::string ignored;
                    if (const auto active = sessionActive(ignored)) {
                        standing_->sessionActiveChanged(*active);
                    }
                }
            });
    } else {
        log("lid-switch lock: the session cannot be watched (" + pathError + ")");
    }
    // A service watcher is tied to one connection, so it is made again each time the bus returns.
    const auto watchLogind = [this] {
        watch_->logind = std::make_unique<QDBusServiceWatcher>(LogindInhibitor::kService, bus_->connection(),
                                                               QDBusServiceWatcher::WatchForOwnerChange);
        QObject::connect(watch_->logind.get(), &QDBusServiceWatcher::serviceOwnerChanged, watch_->logind.get(),
                         [this](const QString&, const QString&, const QString& owner) {
                             // An empty new owner means the name was given up, so logind has gone;
                             // any other owner means an instance is there, even when it took over
                             // directly from another.
                             if (owner.isEmpty()) {
                                 standing_->logindLeft();
                             } else {
                                 standing_->logindArrived();
                             }
                         });
    };
    watchLogind();
    watch_->bus = bus_->observe([this, watchLogind](bool connected) {
        if (connected) {
            // The new watcher is in place before standing_ hears of the bus, so a departure of
            // logind from then on is noticed.
            watchLogind();
            standing_->busBack();
        } else {
            if (watch_->logind) {
                watch_->logind.release()->deleteLater();
            }
            standing_->busLost();
        }
    });
    standing_->start();
    // Active was read before the lock was taken and the subscription made: a session that left the front in
    // between sent its change to nobody, so it is read once more now that changes are heard.
    std::string error;
    // An unknown state, from an empty path or a failed read, does not equal false, so only a
    // definite "not active" is passed on.
    if (sessionActiveAt(path, error) == false) {
        standing_->sessionActiveChanged(false);
    }
}

void LogindLidSleepOverride::stopWatching() {
    // standing_ is stopped before the sources that feed it are taken down.
    if (standing_) {
        standing_->stop();
    }
    watch_.reset();
}

// Makes every check before taking the lock, so a refusal leaves nothing held. Only a definite
// obstacle refuses: an unknown session state or an unavailable list is logged and passed over. The
// old refusal is cleared first, so it cannot be mistaken for the reason of this call.
bool LogindLidSleepOverride::set() {
    refusal_.clear();
    // Already held counts as success, with no new checks and no second call to the observer.
    if (gLidLockFd.load() >= 0) {
        return true;
    }
    const QDBusConnection bus = bus_->connection();
    if (!bus.isConnected()) {
        return refuse("There is no system bus, so logind cannot be asked to keep the lid awake.");
    }
    std::string pathError;
    const QString path = sessionPath(pathError);
    // Starts from the path's error because sessionActiveAt adds none for an empty path; the log
    // line below then still has the reason.
    std::string error = pathError;
    const std::optional<bool> active = sessionActiveAt(path, error);
    if (!active) {
        log("lid-switch lock: session state unknown (" + error + "); going on");
    } else if (!*active) {
        return refuse(inactiveSessionRefusal());
    }

    std::vector<LogindInhibitor::Holder> holders;
    if (!LogindInhibitor::list(bus, holders, error)) {
        log("lid-switch lock: inhibitor list unavailable (" + error + ")");
    }
    for (const auto& holder : holders) {
        // A holder's what may join several names with colons, as "idle:sleep" does, so kWhat is
        // searched for within it. Locks in delay mode are passed over, as they only postpone, and
        // so are locks under our own name, even from another process. A failed list is empty and
        // refuses nothing.
        if (holder.mode == "block" && holder.what.find(kWhat) != std::string::npos &&
            holder.who != LogindInhibitor::kWho) {
            return refuse(foreignHolderRefusal(holder.who, holder.pid));
        }
    }

    const LogindInhibitor::Taken taken = LogindInhibitor::take(bus, kWhat, kWhy, "block");
    if (taken.fd < 0) {
        return refuse("logind did not grant the lid-switch lock (" + taken.error + ").");
    }
    const int previous = gLidLockFd.exchange(taken.fd);
    if (previous >= 0) {
        ::close(previous);
    }
    log("lid-switch lock held");
    // Follows the exchange, so that whatever the watch sets off already finds the lock in place.
    // The observer comes last, when isSet is true.
    startWatching(path, pathError);
    if (observer_) {
        observer_(true);
    }
    return true;
}

// Succeeds even with nothing held, and then neither logs nor calls the observer. The watch is
// stopped in either case, because the signal path may have closed the lock and left the watch
// running.
bool LogindLidSleepOverride::clear() {
    const bool wasSet = gLidLockFd.load() >= 0;
    closeHeldLock();
    stopWatching();
    if (wasSet) {
        log("lid-switch lock released");
        if (observer_) {
            observer_(false);
        }
    }
    return true;
}

bool LogindLidSleepOverride::clearAfresh() {
    // A lock ends with its holder: a dead instance's lock is gone already, and ours goes with the descriptor.
    return clear();
}

// Tells whether we hold a descriptor, not whether logind still lists the lock; reclaim settles
// that.
bool LogindLidSleepOverride::isSet() const {
    return gLidLockFd.load() >= 0;
}

// A plain function working on the process-wide descriptor, so calling it needs no pointer to this
// object.
SignalSafeOverrideClear LogindLidSleepOverride::signalSafeClear() const {
    return &closeFromSignal;
}

} // namespace tavrin
