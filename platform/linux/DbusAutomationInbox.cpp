#include "platform/linux/DbusAutomationInbox.h"

#include "platform/linux/ReconnectingBus.h"

#include "platform/dbus/AutomationBus.h"

#include <QDBusConnectionInterface>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QHash>
#include <QTimer>
#include <QXmlStreamReader>

#include <unistd.h>

#include <optional>

namespace tavrin {

namespace {

namespace Bus = AutomationBus;

const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kErrorFailed = QStringLiteral("com.velmar.Tavrin1.Error.Failed");

// The interface of the release before, as it was: methods answering with the text alone.
const char* const kLegacyIntrospection = R"(  <interface name="com.velmar.tavrin">
    <method name="Arm"><arg direction="out" type="s"/></method>
    <method name="Disarm"><arg direction="out" type="s"/></method>
    <method name="Toggle"><arg direction="out" type="s"/></method>
    <method name="Status"><arg direction="out" type="s"/></method>
    <method name="OpenURL"><arg direction="in" type="s" name="url"/></method>
  </interface>
)";

// What the interface document says of com.velmar.Tavrin1: its interface elements as introspection answers them,
// and each method's input signature, which a call must match.
struct InterfaceDocument {
    QString interfaces;
    QHash<QString, QString> inSignatures;
};

const InterfaceDocument& document() {
    static const InterfaceDocument parsed = [] {
        InterfaceDocument result;
        const QString xml = QString::fromUtf8(Bus::kIntrospectionXml);
        const qsizetype first = xml.indexOf(QLatin1String("<interface"));
        const qsizetype last = xml.lastIndexOf(QLatin1String("</interface>"));
        if (first >= 0 && last > first) {
            result.interfaces = QStringLiteral("  ") + xml.mid(first, last - first) + QStringLiteral("</interface>\n");
        }
        QXmlStreamReader reader(xml);
        bool ours = false;
        QString method;
        while (!reader.atEnd()) {
            reader.readNext();
            if (reader.isStartElement()) {
                const QXmlStreamAttributes attributes = reader.attributes();
                if (reader.name() == QLatin1String("interface")) {
                    ours = attributes.value(QLatin1String("name")) == QLatin1String(Bus::kInterface);
                } else if (ours && reader.name() == QLatin1String("method")) {
                    method = attributes.value(QLatin1String("name")).toString();
                    result.inSignatures.insert(method, QString());
                } else if (ours && !method.isEmpty() && reader.name() == QLatin1String("arg") &&
                           attributes.value(QLatin1String("direction")) != QLatin1String("out")) {
                    result.inSignatures[method] += attributes.value(QLatin1String("type"));
                }
            } else if (reader.isEndElement() && reader.name() == QLatin1String("method")) {
                method.clear();
            }
        }
        return result;
    }();
    return parsed;
}

QString describeArguments(const QString& signature) {
    if (signature.isEmpty()) {
        return QStringLiteral("no arguments");
    }
    return signature == QLatin1String("s") ? QStringLiteral("one string")
                                           : QStringLiteral("the arguments \"%1\"").arg(signature);
}

void sendError(const QDBusConnection& connection, const QDBusMessage& message, const QString& name,
               const QString& text) {
    QDBusConnection(connection).send(message.createErrorReply(name, text));
}

void sendAnswer(const QDBusConnection& connection, const QDBusMessage& message, bool legacy,
                const AutomationAnswer& answer) {
    QDBusConnection bus = connection;
    if (answer.ok) {
        const QString text = QString::fromStdString(answer.text);
        bus.send(legacy ? message.createReply(text)
                        : message.createReply(QVariantList{text, QString::fromStdString(answer.value)}));
        return;
    }
    switch (answer.refusal) {
    case AutomationRefusal::notReady:
        bus.send(
            message.createErrorReply(QString::fromLatin1(Bus::kErrorNotReady), QString::fromStdString(answer.text)));
        return;
    case AutomationRefusal::kernelFailed:
        bus.send(message.createErrorReply(QString::fromLatin1(Bus::kErrorKernelRefused),
                                          QString::fromLatin1(DbusAutomationInbox::kKernelRefusedText)));
        return;
    case AutomationRefusal::invalidArgument:
        bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                          QString::fromStdString(answer.text)));
        return;
    case AutomationRefusal::none:
        break;
    }
    bus.send(message.createErrorReply(kErrorFailed, QString::fromStdString(answer.text)));
}

QVariantMap propertiesOf(const AutomationState& state) {
    return {{QString::fromLatin1(Bus::kPropertyArmed), state.armed},
            {QString::fromLatin1(Bus::kPropertyState), QString::fromStdString(state.word)},
            {QString::fromLatin1(Bus::kPropertyReady), state.ready}};
}

// The session bus is the user's own, but a caller of another user is refused rather than trusted.
bool fromThisUser(const QDBusMessage& message, const QDBusConnection& connection) {
    QDBusConnectionInterface* bus = connection.interface();
    if (bus == nullptr) {
        return false;
    }
    const auto uid = bus->serviceUid(message.service());
    return uid.isValid() && uid.value() == ::getuid();
}

} // namespace

// The interface's methods; each also in the interface document, which gives its arguments. Those of the release
// before (legacy) are answered on its names as well.
const DbusAutomationInbox::Method DbusAutomationInbox::kMethods[] = {
    {"Arm", &DbusAutomationInbox::arm, true},
    {"Disarm", &DbusAutomationInbox::disarm, true},
    {"Toggle", &DbusAutomationInbox::toggle, true},
    {"Status", &DbusAutomationInbox::status, true},
    {"OpenURL", &DbusAutomationInbox::openUrl, true},
    {"ArmFor", &DbusAutomationInbox::armFor, false},
    {"ArmUntil", &DbusAutomationInbox::armUntil, false},
    {"ArmWhileProcess", &DbusAutomationInbox::armWhileProcess, false},
    {"ArmWhileRunning", &DbusAutomationInbox::armWhileRunning, false},
    {"Finished", &DbusAutomationInbox::finished, false},
    {"Leases", &DbusAutomationInbox::leases, false},
};

class DbusAutomationInbox::BusObject final : public QDBusVirtualObject {
public:
    explicit BusObject(DbusAutomationInbox& inbox) : inbox_(inbox) {}

    QString introspect(const QString& path) const override {
        return path == QLatin1String(Bus::kLegacyPath) ? QString::fromLatin1(kLegacyIntrospection)
                                                       : document().interfaces;
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.type() != QDBusMessage::MethodCallMessage) {
            return false;
        }
        const bool legacy = message.path() == QLatin1String(Bus::kLegacyPath);
        const Call call{message, connection, legacy};
        if (!legacy && message.interface() == kPropertiesInterface) {
            inbox_.handleProperties(call);
            return true;
        }
        const QLatin1String ours(legacy ? Bus::kLegacyInterface : Bus::kInterface);
        if (!message.interface().isEmpty() && message.interface() != ours) {
            return false; // introspection and peer calls are Qt's
        }
        inbox_.handleCall(call);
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
            log_("automation: no session bus; com.velmar.Tavrin1 is not offered");
        }
        return;
    }
    if (document().inSignatures.isEmpty() && log_) {
        log_("automation: FAILED to read the interface document; every call is refused as unknown");
    }
    offer();
}

bool DbusAutomationInbox::offer() {
    serving_ = false;
    legacyServing_ = false;
    if (!bus_.registerVirtualObject(QString::fromLatin1(Bus::kPath), object_.get())) {
        if (log_) {
            log_("automation: could not register /com/velmar/Tavrin1");
        }
        return false;
    }
    serving_ = bus_.registerService(QString::fromLatin1(Bus::kService));
    if (!serving_) {
        if (log_) {
            log_("automation: com.velmar.Tavrin1 is held by another process");
        }
        return false;
    }
    legacyServing_ = bus_.registerVirtualObject(QString::fromLatin1(Bus::kLegacyPath), object_.get()) &&
                     bus_.registerService(QString::fromLatin1(Bus::kLegacyService));
    return true;
}

void DbusAutomationInbox::followReconnects(std::shared_ptr<ReconnectingBus> bus) {
    followed_ = std::move(bus);
    reconnects_ = followed_->observe([this](bool connected) {
        if (!connected) {
            serving_ = false;
            legacyServing_ = false;
            return;
        }
        bus_ = followed_->connection();
        if (offer() && log_) {
            log_("automation: com.velmar.Tavrin1 offered again on the new session bus connection");
        }
    });
}

DbusAutomationInbox::~DbusAutomationInbox() {
    *self_ = nullptr;
    if (bus_.isConnected()) {
        if (legacyServing_) {
            bus_.unregisterService(QString::fromLatin1(Bus::kLegacyService));
        }
        if (serving_) {
            bus_.unregisterService(QString::fromLatin1(Bus::kService));
        }
        bus_.unregisterObject(QString::fromLatin1(Bus::kLegacyPath));
        bus_.unregisterObject(QString::fromLatin1(Bus::kPath));
    }
}

void DbusAutomationInbox::handleCall(const Call& call) {
    if (!fromThisUser(call.message, call.connection)) {
        sendError(call.connection, call.message, QString::fromLatin1(Bus::kErrorAccessDenied),
                  QStringLiteral("Only the session's own user may drive Tavrin."));
        return;
    }
    const QString member = call.message.member();
    const Method* method = nullptr;
    for (const Method& m : kMethods) {
        if (member == QLatin1String(m.name)) {
            method = &m;
        }
    }
    const auto signature = document().inSignatures.constFind(member);
    if (method == nullptr || signature == document().inSignatures.constEnd() || (call.legacy && !method->legacy)) {
        sendError(call.connection, call.message, QString::fromLatin1(Bus::kErrorUnknownMethod),
                  QStringLiteral("No method \"%1\" in %2.")
                      .arg(member, QLatin1String(call.legacy ? Bus::kLegacyInterface : Bus::kInterface)));
        return;
    }
    if (call.message.signature() != *signature) {
        sendError(call.connection, call.message, QString::fromLatin1(Bus::kErrorInvalidArgs),
                  QStringLiteral("%1 takes %2, not %3.")
                      .arg(member, describeArguments(*signature), describeArguments(call.message.signature())));
        return;
    }
    (this->*method->handle)(call);
}

void DbusAutomationInbox::handleProperties(const Call& call) {
    if (!fromThisUser(call.message, call.connection)) {
        sendError(call.connection, call.message, QString::fromLatin1(Bus::kErrorAccessDenied),
                  QStringLiteral("Only the session's own user may read Tavrin's state."));
        return;
    }
    const QString member = call.message.member();
    const QString signature = call.message.signature();
    const QVariantList args = call.message.arguments();
    const bool get = member == QLatin1String("Get") && signature == QLatin1String("ss");
    const bool getAll = member == QLatin1String("GetAll") && signature == QLatin1String("s");
    const bool set = member == QLatin1String("Set") && signature == QLatin1String("ssv");
    if (!get && !getAll && !set) {
        sendError(call.connection, call.message, QString::fromLatin1(Bus::kErrorInvalidArgs),
                  QStringLiteral("%1(%2) is not a call of %3.").arg(member, signature, kPropertiesInterface));
        return;
    }
    if (args.at(0).toString() != QLatin1String(Bus::kInterface)) {
        sendError(call.connection, call.message, QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"),
                  QStringLiteral("No interface \"%1\" here.").arg(args.at(0).toString()));
        return;
    }
    const QVariantMap properties = propertiesOf(state_);
    QDBusConnection bus = call.connection;
    if (getAll) {
        bus.send(call.message.createReply(QVariant::fromValue(properties)));
        return;
    }
    const QString name = args.at(1).toString();
    if (!properties.contains(name)) {
        sendError(call.connection, call.message, QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"),
                  QStringLiteral("No property \"%1\" in %2.").arg(name, QLatin1String(Bus::kInterface)));
        return;
    }
    if (set) {
        sendError(call.connection, call.message, QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly"),
                  QStringLiteral("%1 is read-only.").arg(name));
        return;
    }
    bus.send(call.message.createReply(QVariant::fromValue(QDBusVariant(properties.value(name)))));
}

void DbusAutomationInbox::arm(const Call& call) {
    runAction(call, AutomationAction::arm);
}

void DbusAutomationInbox::disarm(const Call& call) {
    runAction(call, AutomationAction::disarm);
}

void DbusAutomationInbox::toggle(const Call& call) {
    runAction(call, AutomationAction::toggle);
}

void DbusAutomationInbox::status(const Call& call) {
    runAction(call, AutomationAction::status);
}

void DbusAutomationInbox::openUrl(const Call& call) {
    const QString url = call.message.arguments().at(0).toString();
    if (!url.startsWith(QLatin1String("tavrin:"), Qt::CaseInsensitive)) {
        sendError(call.connection, call.message, QString::fromLatin1(Bus::kErrorInvalidArgs),
                  QStringLiteral("OpenURL takes a tavrin: URL."));
        return;
    }
    receiveUrl(url.toStdString());
    QDBusConnection(call.connection).send(call.message.createReply());
}

void DbusAutomationInbox::armFor(const Call& call) {
    LeaseRequest request;
    request.kind = LeaseRequest::Kind::forDuration;
    request.value = call.message.arguments().at(0).toString().toStdString();
    askForLease(call, std::move(request), nullptr);
}

void DbusAutomationInbox::armUntil(const Call& call) {
    LeaseRequest request;
    request.kind = LeaseRequest::Kind::untilTime;
    request.value = call.message.arguments().at(0).toString().toStdString();
    askForLease(call, std::move(request), nullptr);
}

void DbusAutomationInbox::armWhileProcess(const Call& call) {
    LeaseRequest request;
    request.kind = LeaseRequest::Kind::process;
    request.value = std::to_string(call.message.arguments().at(0).toUInt());
    askForLease(call, std::move(request), nullptr);
}

void DbusAutomationInbox::armWhileRunning(const Call& call) {
    const QVariantList args = call.message.arguments();
    auto line = std::make_shared<DbusLeaseCaller::Line>();
    line->uniqueName = call.message.service();
    LeaseRequest request;
    request.kind = LeaseRequest::Kind::caller;
    request.task = args.at(0).toString().toStdString();
    request.pid = static_cast<int>(std::min<uint>(args.at(1).toUInt(), INT32_MAX));
    request.caller = std::make_unique<DbusLeaseCaller>(
        call.connection, DbusLeaseCaller::describe(call.connection, line->uniqueName), line);
    askForLease(call, std::move(request), std::move(line));
}

void DbusAutomationInbox::askForLease(const Call& call, LeaseRequest request,
                                      std::shared_ptr<DbusLeaseCaller::Line> line) {
    call.message.setDelayedReply(true);
    if (!leaseHandler_) {
        sendAnswer(call.connection, call.message, false,
                   AutomationAnswer{false, kAutomationNotReadyText, {}, AutomationRefusal::notReady});
        return;
    }
    auto answered = std::make_shared<bool>(false);
    std::weak_ptr<DbusAutomationInbox*> weak = self_;
    const LeaseHandler handler = leaseHandler_;
    handler(std::move(request), [call, answered, line, weak](const AutomationAnswer& answer) {
        if (std::exchange(*answered, true)) {
            return;
        }
        if (!line) {
            sendAnswer(call.connection, call.message, false, answer);
            return;
        }
        if (!answer.ok) {
            sendAnswer(call.connection, call.message, false, answer);
            return;
        }
        line->lease = answer.leaseId;
        if (const auto locked = weak.lock(); locked && *locked) {
            (*locked)->rememberLeaseLine(answer.leaseId, line);
        }
        QDBusConnection(call.connection)
            .send(call.message.createReply(QVariantList{QString::fromStdString(answer.text),
                                                        QString::fromStdString(answer.value),
                                                        QVariant::fromValue(static_cast<qulonglong>(answer.leaseId))}));
    });
}

void DbusAutomationInbox::rememberLeaseLine(std::uint64_t lease, const std::shared_ptr<DbusLeaseCaller::Line>& line) {
    // Callers that left without a Finished call leave expired entries; they go as new ones come.
    forgetEndedLeaseLines();
    leaseLines_[lease] = line;
}

void DbusAutomationInbox::forgetEndedLeaseLines() {
    std::erase_if(leaseLines_, [](const auto& entry) { return entry.second.expired(); });
}

void DbusAutomationInbox::finished(const Call& call) {
    const QVariantList args = call.message.arguments();
    const std::uint64_t lease = args.at(0).toULongLong();
    const int status = args.at(1).toInt();
    forgetEndedLeaseLines();
    const auto it = leaseLines_.find(lease);
    const std::shared_ptr<DbusLeaseCaller::Line> line = it == leaseLines_.end() ? nullptr : it->second.lock();
    if (!line || line->uniqueName != call.message.service()) {
        sendError(call.connection, call.message, QString::fromLatin1(Bus::kErrorInvalidArgs),
                  QStringLiteral("No lease %1 of this caller is running.").arg(lease));
        return;
    }
    QDBusConnection(call.connection).send(call.message.createReply());
    line->events.gone = nullptr;
    if (auto done = std::exchange(line->events.finished, nullptr)) {
        done(status);
    }
}

void DbusAutomationInbox::leases(const Call& call) {
    call.message.setDelayedReply(true);
    if (!actionHandler_) {
        sendAnswer(call.connection, call.message, false,
                   AutomationAnswer{false, kAutomationNotReadyText, {}, AutomationRefusal::notReady});
        return;
    }
    auto answered = std::make_shared<bool>(false);
    const ActionHandler handler = actionHandler_;
    handler(AutomationAction::status, [call, answered](const AutomationAnswer& answer) {
        if (std::exchange(*answered, true)) {
            return;
        }
        if (!answer.ok) {
            sendAnswer(call.connection, call.message, false, answer);
            return;
        }
        QStringList lines;
        for (const std::string& lease : answer.leases) {
            lines << QString::fromStdString(lease);
        }
        QDBusConnection(call.connection).send(call.message.createReply(QVariant::fromValue(lines)));
    });
}

void DbusAutomationInbox::runAction(const Call& call, AutomationAction action) {
    call.message.setDelayedReply(true);
    if (!actionHandler_) {
        sendAnswer(call.connection, call.message, call.legacy,
                   AutomationAnswer{false, kAutomationNotReadyText, {}, AutomationRefusal::notReady});
        return;
    }
    auto answered = std::make_shared<bool>(false);
    // A copy: the handler may replace itself.
    const ActionHandler handler = actionHandler_;
    handler(action, [call, answered](const AutomationAnswer& answer) {
        if (!std::exchange(*answered, true)) {
            sendAnswer(call.connection, call.message, call.legacy, answer);
        }
    });
}

void DbusAutomationInbox::publishState(const AutomationState& state) {
    const AutomationState before = std::exchange(state_, state);
    if (serving_ && before != state_) {
        emitChanged(before);
    }
}

void DbusAutomationInbox::emitChanged(const AutomationState& before) {
    const QVariantMap old = propertiesOf(before);
    QVariantMap changed = propertiesOf(state_);
    for (auto it = changed.begin(); it != changed.end();) {
        it = it.value() == old.value(it.key()) ? changed.erase(it) : std::next(it);
    }
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(Bus::kPath), kPropertiesInterface,
                                                     QStringLiteral("PropertiesChanged"));
    signal << QString::fromLatin1(Bus::kInterface) << changed << QStringList();
    bus_.send(signal);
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

void DbusAutomationInbox::setLeaseHandler(LeaseHandler handler) {
    leaseHandler_ = std::move(handler);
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
