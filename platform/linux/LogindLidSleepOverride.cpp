#include "platform/linux/LogindLidSleepOverride.h"

#include "platform/linux/LogindInhibitor.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include <atomic>
#include <unistd.h>

namespace tavrin {

namespace {

// The held lock's descriptor, -1 when none. Whoever exchanges it out closes it, so a signal handler and the main
// thread never close it twice.
std::atomic<int> gLidLockFd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

void closeHeldLock() noexcept {
    const int fd = gLidLockFd.exchange(-1);
    if (fd >= 0) {
        ::close(fd);
    }
}

void closeFromSignal(std::uint64_t) noexcept {
    closeHeldLock();
}

constexpr int kCallTimeoutMs = 5000;

} // namespace

LogindLidSleepOverride::LogindLidSleepOverride(QDBusConnection systemBus, std::string sessionId, LogFn log)
    : bus_(std::move(systemBus)), sessionId_(std::move(sessionId)), log_(std::move(log)) {}

LogindLidSleepOverride::~LogindLidSleepOverride() {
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

std::optional<bool> LogindLidSleepOverride::sessionActive(std::string& error) const {
    QString path = QStringLiteral("/org/freedesktop/login1/session/auto");
    if (!sessionId_.empty()) {
        QDBusMessage call = QDBusMessage::createMethodCall(LogindInhibitor::kService, LogindInhibitor::kPath,
                                                           LogindInhibitor::kManager, "GetSession");
        call << QString::fromStdString(sessionId_);
        const QDBusMessage reply = bus_.call(call, QDBus::Block, kCallTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) {
            error = (reply.errorName() + ": " + reply.errorMessage()).toStdString();
            return std::nullopt;
        }
        path = qdbus_cast<QDBusObjectPath>(reply.arguments().at(0)).path();
    }
    QDBusMessage get =
        QDBusMessage::createMethodCall(LogindInhibitor::kService, path, "org.freedesktop.DBus.Properties", "Get");
    get << QString::fromLatin1(LogindInhibitor::kSession) << QStringLiteral("Active");
    const QDBusMessage reply = bus_.call(get, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) {
        error = (reply.errorName() + ": " + reply.errorMessage()).toStdString();
        return std::nullopt;
    }
    const QVariant value = qdbus_cast<QDBusVariant>(reply.arguments().at(0)).variant();
    if (value.typeId() != QMetaType::Bool) {
        error = "the session's Active property is not a Boolean";
        return std::nullopt;
    }
    return value.toBool();
}

bool LogindLidSleepOverride::set() {
    refusal_.clear();
    if (gLidLockFd.load() >= 0) {
        return true;
    }
    if (!bus_.isConnected()) {
        return refuse("There is no system bus, so logind cannot be asked to keep the lid awake.");
    }
    std::string error;
    const std::optional<bool> active = sessionActive(error);
    if (!active) {
        log("lid-switch lock: session state unknown (" + error + "); going on");
    } else if (!*active) {
        return refuse(inactiveSessionRefusal());
    }

    std::vector<LogindInhibitor::Holder> holders;
    if (!LogindInhibitor::list(bus_, holders, error)) {
        log("lid-switch lock: inhibitor list unavailable (" + error + ")");
    }
    for (const auto& holder : holders) {
        if (holder.mode == "block" && holder.what.find(kWhat) != std::string::npos &&
            holder.who != LogindInhibitor::kWho) {
            return refuse(foreignHolderRefusal(holder.who, holder.pid));
        }
    }

    const LogindInhibitor::Taken taken = LogindInhibitor::take(bus_, kWhat, kWhy, "block");
    if (taken.fd < 0) {
        return refuse("logind did not grant the lid-switch lock (" + taken.error + ").");
    }
    const int previous = gLidLockFd.exchange(taken.fd);
    if (previous >= 0) {
        ::close(previous);
    }
    log("lid-switch lock held");
    if (observer_) {
        observer_(true);
    }
    return true;
}

bool LogindLidSleepOverride::clear() {
    const bool wasSet = gLidLockFd.load() >= 0;
    closeHeldLock();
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

bool LogindLidSleepOverride::isSet() const {
    return gLidLockFd.load() >= 0;
}

SignalSafeOverrideClear LogindLidSleepOverride::signalSafeClear() const {
    return &closeFromSignal;
}

} // namespace tavrin
