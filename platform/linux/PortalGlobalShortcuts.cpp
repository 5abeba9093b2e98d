#include "platform/linux/PortalGlobalShortcuts.h"

#include "platform/linux/DbusProperty.h"
#include "platform/linux/DbusSignalRelay.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>

#include <vector>

namespace tavrin {

namespace {

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

// One entry of BindShortcuts' a(sa{sv}).
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};
using PortalShortcuts = QList<PortalShortcut>;

} // namespace
} // namespace tavrin

Q_DECLARE_METATYPE(tavrin::PortalShortcut)

namespace tavrin {
namespace {

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

QString objectPathText(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>()) {
        return value.value<QDBusObjectPath>().path();
    }
    return value.toString();
}

} // namespace

struct PortalGlobalShortcuts::State {
    struct Bound {
        HotKeyCombination combination;
        HotKeyId id;
        QString shortcutId;
        // Known once the portal created it; empty before.
        QString session;
        bool closed = false;
        // The Responses waited for; kept until the binding goes (one may be delivering when the next is made).
        std::vector<std::unique_ptr<DbusSignalRelay>> pending;
    };

    QDBusConnection bus;
    std::function<void(std::string_view)> log;
    QObject context;
    std::unique_ptr<DbusSignalRelay> activated;
    std::map<std::uint64_t, Bound> bindings;
    std::map<std::uint64_t, std::function<void(std::optional<HotKeyId>)>> handlers;
    std::uint64_t nextId = 1;
    std::uint64_t nextToken = 1;

    explicit State(QDBusConnection connection) : bus(std::move(connection)) {}

    void say(const std::string& line) const {
        if (log) {
            log(line);
        }
    }

    // The request object a call with this handle token answers on (the portal's documented path).
    QString requestPath(const QString& token) const {
        QString sender = bus.baseService().mid(1);
        sender.replace('.', '_');
        return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    }

    QString token() { return QStringLiteral("tavrin%1").arg(nextToken++); }

    // Calls a portal method answered by a Response signal: the handler hears the response code and results. The
    // subscription is made before the call, so an answer cannot come first.
    void request(std::uint64_t key, const QString& method, QList<QVariant> arguments, QVariantMap options,
                 std::function<void(uint response, const QVariantMap& results)> onResponse) {
        const QString handle = token();
        options.insert(QStringLiteral("handle_token"), handle);
        arguments.append(options);
        auto found = bindings.find(key);
        if (found == bindings.end()) {
            return;
        }
        found->second.pending.push_back(DbusSignalRelay::subscribe(
            bus, kPortal, requestPath(handle), QStringLiteral("org.freedesktop.portal.Request"),
            QStringLiteral("Response"), [onResponse](const QDBusMessage& message) {
                const QList<QVariant> args = message.arguments();
                if (args.size() < 2) {
                    return;
                }
                onResponse(args[0].toUInt(), qdbus_cast<QVariantMap>(args[1]));
            }));
        QDBusMessage call = QDBusMessage::createMethodCall(kPortal, kPortalPath, kShortcuts, method);
        call.setArguments(arguments);
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), &context);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &context,
                         [this, method](QDBusPendingCallWatcher* w) {
                             if (w->isError()) {
                                 say("hotkey: the portal's " + method.toStdString() + " FAILED (" +
                                     w->error().message().toStdString() + "); shortcut arming inactive");
                             }
                             w->deleteLater();
                         });
    }

    void closeSession(const QString& session) {
        if (session.isEmpty()) {
            return;
        }
        bus.asyncCall(QDBusMessage::createMethodCall(kPortal, session, QStringLiteral("org.freedesktop.portal.Session"),
                                                     QStringLiteral("Close")));
    }
};

class PortalGlobalShortcuts::Binding final : public Registration {
public:
    Binding(std::weak_ptr<State> state, std::uint64_t key) : state_(std::move(state)), key_(key) {}
    ~Binding() override {
        if (const auto state = state_.lock()) {
            const auto found = state->bindings.find(key_);
            if (found != state->bindings.end()) {
                state->closeSession(found->second.session);
                state->bindings.erase(found);
            }
        }
    }

private:
    std::weak_ptr<State> state_;
    std::uint64_t key_;
};

class PortalGlobalShortcuts::Handler final : public Registration {
public:
    Handler(std::weak_ptr<State> state, std::uint64_t key) : state_(std::move(state)), key_(key) {}
    ~Handler() override {
        if (const auto state = state_.lock()) {
            state->handlers.erase(key_);
        }
    }

private:
    std::weak_ptr<State> state_;
    std::uint64_t key_;
};

QString PortalGlobalShortcuts::preferredTrigger(HotKeyCombination combination) {
    // The letters of the platform's virtual key codes the application uses.
    static const std::map<std::uint32_t, char> letters = {{37, 'l'}, {12, 'q'}, {0, 'a'}, {40, 'k'}};
    const auto letter = letters.find(combination.keyCode);
    if (letter == letters.end()) {
        return {};
    }
    QStringList parts;
    const std::pair<std::uint32_t, const char*> modifiers[] = {
        {0x1000, "CTRL"}, {0x800, "ALT"}, {0x200, "SHIFT"}, {0x100, "LOGO"}};
    for (const auto& [bit, name] : modifiers) {
        if ((combination.modifiers & bit) != 0) {
            parts << QLatin1String(name);
        }
    }
    parts << QString(QChar::fromLatin1(letter->second));
    return parts.join('+');
}

std::unique_ptr<PortalGlobalShortcuts>
PortalGlobalShortcuts::open(QDBusConnection bus, std::function<void(std::string_view)> log, std::string& error) {
    if (!bus.isConnected()) {
        error = "no session bus";
        return nullptr;
    }
    if (!readDbusProperty(bus, kPortal, kPortalPath, kShortcuts, QStringLiteral("version"))) {
        error = "the desktop portal offers no global shortcuts";
        return nullptr;
    }
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<PortalShortcuts>();
    return std::unique_ptr<PortalGlobalShortcuts>(new PortalGlobalShortcuts(std::move(bus), std::move(log)));
}

PortalGlobalShortcuts::PortalGlobalShortcuts(QDBusConnection bus, std::function<void(std::string_view)> log)
    : state_(std::make_shared<State>(std::move(bus))) {
    state_->log = std::move(log);
    State* state = state_.get();
    state_->activated = DbusSignalRelay::subscribe(
        state_->bus, kPortal, kPortalPath, kShortcuts, QStringLiteral("Activated"),
        [state](const QDBusMessage& message) {
            const QList<QVariant> args = message.arguments();
            if (args.size() < 2) {
                return;
            }
            const QString session = objectPathText(args[0]);
            const QString shortcut = args[1].toString();
            std::optional<HotKeyId> pressed;
            for (const auto& [key, bound] : state->bindings) {
                if (!bound.session.isEmpty() && bound.session == session && bound.shortcutId == shortcut) {
                    pressed = bound.id;
                }
            }
            if (!pressed) {
                return;
            }
            std::vector<std::function<void(std::optional<HotKeyId>)>> handlers;
            for (const auto& [key, handler] : state->handlers) {
                handlers.push_back(handler);
            }
            for (const auto& handler : handlers) {
                handler(pressed);
            }
        });
}

PortalGlobalShortcuts::~PortalGlobalShortcuts() {
    for (const auto& [key, bound] : state_->bindings) {
        state_->closeSession(bound.session);
    }
    state_->bindings.clear();
}

std::unique_ptr<Registration>
PortalGlobalShortcuts::installPressHandler(std::function<void(std::optional<HotKeyId>)> handler) {
    const std::uint64_t key = state_->nextId++;
    state_->handlers.emplace(key, std::move(handler));
    return std::make_unique<Handler>(state_, key);
}

HotKeys::RegisterResult PortalGlobalShortcuts::registerHotKey(HotKeyCombination combination, HotKeyId id) {
    State& state = *state_;
    for (const auto& [key, bound] : state.bindings) {
        if (bound.combination == combination) {
            return {kStatusTaken, nullptr};
        }
    }
    const QString trigger = preferredTrigger(combination);
    if (trigger.isEmpty()) {
        return {kStatusUnavailable, nullptr};
    }
    const std::uint64_t key = state.nextId++;
    const QString shortcutId = QStringLiteral("tavrin-%1-%2").arg(id.signature, 8, 16, QChar('0')).arg(id.id);
    state.bindings.emplace(key, State::Bound{combination, id, shortcutId, {}, false, {}});

    State* raw = state_.get();
    state.request(
        key, QStringLiteral("CreateSession"), {}, QVariantMap{{QStringLiteral("session_handle_token"), state.token()}},
        [raw, key, shortcutId, trigger](uint response, const QVariantMap& results) {
            const auto found = raw->bindings.find(key);
            if (found == raw->bindings.end()) {
                return;
            }
            const QString session = objectPathText(results.value(QStringLiteral("session_handle")));
            if (response != 0 || session.isEmpty()) {
                raw->say("hotkey: the portal refused a session (response " + std::to_string(response) +
                         "); shortcut arming inactive");
                return;
            }
            found->second.session = session;
            const PortalShortcuts shortcuts{PortalShortcut{
                shortcutId, QVariantMap{{QStringLiteral("description"), QStringLiteral("Arm or disarm Tavrin")},
                                        {QStringLiteral("preferred_trigger"), trigger}}}};
            raw->request(key, QStringLiteral("BindShortcuts"),
                         {QVariant::fromValue(QDBusObjectPath(session)), QVariant::fromValue(shortcuts), QString()}, {},
                         [raw, key](uint bound, const QVariantMap&) {
                             if (raw->bindings.count(key) == 0) {
                                 return;
                             }
                             raw->say(bound == 0 ? std::string("hotkey: the desktop bound the shortcut")
                                                 : "hotkey: the desktop refused the shortcut (response " +
                                                       std::to_string(bound) + "); shortcut arming inactive");
                         });
        });
    return {kStatusOK, std::make_unique<Binding>(state_, key)};
}

} // namespace tavrin
