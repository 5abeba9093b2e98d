#include "platform/linux/DbusAutomationInbox.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QMetaObject>
#include <QTimer>

#include <unistd.h>

namespace tavrin {

namespace {

const char* const kIntrospection = R"(  <interface name="com.velmar.tavrin">
    <method name="Arm"><arg direction="out" type="s"/></method>
    <method name="Disarm"><arg direction="out" type="s"/></method>
    <method name="Toggle"><arg direction="out" type="s"/></method>
    <method name="Status"><arg direction="out" type="s"/></method>
    <method name="OpenURL"><arg direction="in" type="s" name="url"/></method>
  </interface>
)";

const QString kErrorFailed = QStringLiteral("com.velmar.tavrin.Error.Failed");

std::optional<AutomationAction> actionNamed(const QString& member) {
    if (member == QLatin1String("Arm")) {
        return AutomationAction::arm;
    }
    if (member == QLatin1String("Disarm")) {
        return AutomationAction::disarm;
    }
    if (member == QLatin1String("Toggle")) {
        return AutomationAction::toggle;
    }
    if (member == QLatin1String("Status")) {
        return AutomationAction::status;
    }
    return std::nullopt;
}

} // namespace

class DbusAutomationInbox::BusObject final : public QDBusVirtualObject {
public:
    explicit BusObject(DbusAutomationInbox& inbox) : inbox_(inbox) {}

    QString introspect(const QString&) const override { return QString::fromLatin1(kIntrospection); }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.type() != QDBusMessage::MethodCallMessage ||
            (!message.interface().isEmpty() && message.interface() != QLatin1String(kInterface))) {
            return false;
        }
        // The session bus is the user's own, but a caller of another user is refused rather than trusted.
        const auto uid = connection.interface()->serviceUid(message.service());
        if (!uid.isValid() || uid.value() != ::getuid()) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                                                     QStringLiteral("Only the session's own user may drive Tavrin.")));
            return true;
        }
        if (message.member() == QLatin1String("OpenURL")) {
            const QVariantList args = message.arguments();
            if (args.size() != 1 || args.at(0).typeId() != QMetaType::QString) {
                connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                                         QStringLiteral("OpenURL takes one URL.")));
                return true;
            }
            inbox_.receiveUrl(args.at(0).toString().toStdString());
            connection.send(message.createReply());
            return true;
        }
        const auto action = actionNamed(message.member());
        if (!action) {
            return false;
        }
        message.setDelayedReply(true);
        if (!inbox_.actionHandler_) {
            connection.send(message.createErrorReply(kErrorFailed, QString::fromLatin1(kAutomationNotReadyText)));
            return true;
        }
        QDBusConnection bus = connection;
        QDBusMessage call = message;
        inbox_.actionHandler_(*action, [bus, call](const AutomationAnswer& answer) mutable {
            const QString text = QString::fromStdString(answer.text);
            bus.send(answer.ok ? call.createReply(text) : call.createErrorReply(kErrorFailed, text));
        });
        return true;
    }

private:
    DbusAutomationInbox& inbox_;
};

DbusAutomationInbox::DbusAutomationInbox(QDBusConnection sessionBus, std::function<void(std::string_view)> log)
    : bus_(std::move(sessionBus)), log_(std::move(log)), object_(std::make_unique<BusObject>(*this)),
      self_(std::make_shared<DbusAutomationInbox*>(this)) {
    if (!bus_.isConnected()) {
        if (log_) {
            log_("automation: no session bus; com.velmar.tavrin is not offered");
        }
        return;
    }
    if (!bus_.registerVirtualObject(QString::fromLatin1(kPath), object_.get())) {
        if (log_) {
            log_("automation: could not register /com/velmar/tavrin");
        }
        return;
    }
    serving_ = bus_.registerService(QString::fromLatin1(kService));
    if (!serving_ && log_) {
        log_("automation: com.velmar.tavrin is held by another process");
    }
}

DbusAutomationInbox::~DbusAutomationInbox() {
    *self_ = nullptr;
    if (bus_.isConnected()) {
        if (serving_) {
            bus_.unregisterService(QString::fromLatin1(kService));
        }
        bus_.unregisterObject(QString::fromLatin1(kPath));
    }
}

void DbusAutomationInbox::setUrlHandler(UrlHandler handler) {
    urlHandler_ = std::move(handler);
    if (urlHandler_ && !pendingUrls_.empty()) {
        std::weak_ptr<DbusAutomationInbox*> weak = self_;
        QTimer::singleShot(0, [weak] {
            if (const auto locked = weak.lock(); locked && *locked) {
                (*locked)->deliverPendingUrls();
            }
        });
    }
}

void DbusAutomationInbox::setActionHandler(ActionHandler handler) {
    actionHandler_ = std::move(handler);
}

void DbusAutomationInbox::receiveUrl(const std::string& url) {
    pendingUrls_.push_back(url);
    if (urlHandler_) {
        deliverPendingUrls();
    }
}

void DbusAutomationInbox::deliverPendingUrls() {
    if (!urlHandler_ || pendingUrls_.empty()) {
        return;
    }
    const std::vector<std::string> urls = std::exchange(pendingUrls_, {});
    urlHandler_(urls);
}

} // namespace tavrin
