#include "platform/linux/SystemdAgentService.h"

#include "core/FileIO.h"
#include "platform/linux/DbusProperty.h"
#include "platform/linux/DesktopEntry.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

#include <unistd.h>

#include <system_error>
#include <utility>

namespace tavrin {

namespace {

constexpr int kCallTimeoutMs = 10000;
constexpr std::size_t kMaxUnitBytes = 64 * 1024;
const QString kPath = QStringLiteral("/org/freedesktop/systemd1");
const QString kManager = QStringLiteral("org.freedesktop.systemd1.Manager");
const QString kUnitInterface = QStringLiteral("org.freedesktop.systemd1.Unit");
const QString kServiceInterface = QStringLiteral("org.freedesktop.systemd1.Service");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

bool isRunningState(const QString& state) {
    return state == QLatin1String("active") || state == QLatin1String("reloading");
}

// A start request's answer as an exit status: 0 done, 1 refused by the service manager, -1 no answer at all.
int startStatus(const QDBusMessage& reply) {
    if (reply.type() == QDBusMessage::ReplyMessage) {
        return 0;
    }
    const bool unanswered = reply.type() != QDBusMessage::ErrorMessage ||
                            reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
                            reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
                            reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.Disconnected");
    return unanswered ? -1 : 1;
}

} // namespace

SystemdAgentService::SystemdAgentService(QDBusConnection bus, const std::string& label,
                                         std::filesystem::path watchdogProgram, std::filesystem::path unitDirectory,
                                         std::vector<std::filesystem::path> systemUnitDirectories)
    : bus_(std::move(bus)), unitName_(QString::fromStdString(label + ".service")),
      watchdog_(std::move(watchdogProgram)), unitDirectory_(std::move(unitDirectory)),
      systemUnitDirectories_(std::move(systemUnitDirectories)) {}

SystemdAgentService::~SystemdAgentService() = default;

std::optional<std::string> SystemdAgentService::execStart(const std::filesystem::path& program) {
    const std::string path = program.string();
    if (path.empty() || path.front() != '/') {
        return std::nullopt;
    }
    bool plain = true;
    bool runnableByName = true;
    std::string quoted = "\"";
    for (const char c : path) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            return std::nullopt;
        }
        if (c == '"' || c == '\\') {
            quoted += '\\';
        } else if (c == '%' || c == '$') {
            quoted += c;
        }
        // systemd runs no program whose own path holds a quote or a backslash.
        runnableByName = runnableByName && c != '"' && c != '\'' && c != '\\';
        plain = plain && c != '"' && c != '\\' && c != '%' && c != '$' && c != ' ' && c != '\'' && c != ';';
        quoted += c;
    }
    quoted += '"';
    if (!runnableByName) {
        // Such a path is handed to the shell as its $0, which it runs without reading it.
        return "/bin/sh -c \"exec \\\"$$0\\\"\" " + quoted;
    }
    return plain ? path : quoted;
}

std::string SystemdAgentService::unitText(const std::string& execStart) {
    return "[Unit]\n"
           "Description=Tavrin watchdog (relaunches Tavrin after a crash)\n"
           "PartOf=graphical-session.target\n"
           "After=graphical-session.target\n"
           "\n"
           "[Service]\n"
           "ExecStart=" +
           execStart +
           "\n"
           "Restart=on-failure\n"
           "RestartSec=2\n"
           "\n"
           "[Install]\n"
           "WantedBy=graphical-session.target\n";
}

QDBusMessage SystemdAgentService::call(const QString& method, const QVariantList& arguments) const {
    QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(kService), kPath, kManager, method);
    message.setArguments(arguments);
    return bus_.call(message, QDBus::Block, kCallTimeoutMs);
}

std::string SystemdAgentService::errorOf(const QDBusMessage& reply) {
    if (reply.type() == QDBusMessage::ReplyMessage) {
        return {};
    }
    const QString text = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
    return text.isEmpty() ? std::string("no answer from the user's service manager") : text.toStdString();
}

bool SystemdAgentService::unitIsOurs() const {
    const std::optional<std::string> unit = FileIO::readRegularFile(unitPath(), kMaxUnitBytes);
    if (!unit) {
        return systemUnitIsOurs();
    }
    const std::optional<std::string> ours = execStart(watchdog_);
    return ours && DesktopEntry::value(*unit, "ExecStart", "Service") == *ours;
}

bool SystemdAgentService::systemUnitIsOurs() const {
    const std::optional<std::string> ours = execStart(watchdog_);
    for (const std::filesystem::path& dir : systemUnitDirectories_) {
        const auto unit = FileIO::readRegularFile(dir / unitName_.toStdString(), kMaxUnitBytes);
        if (unit) {
            return ours && DesktopEntry::value(*unit, "ExecStart", "Service") == *ours;
        }
    }
    return false;
}

int SystemdAgentService::status() {
    if (!DesktopEntry::isRunnable(watchdog_)) {
        return AgentServiceStatus::notFound;
    }
    if (!unitIsOurs()) {
        return AgentServiceStatus::notRegistered;
    }
    const QDBusMessage reply = call(QStringLiteral("GetUnitFileState"), {unitName_});
    if (!errorOf(reply).empty() || reply.arguments().isEmpty()) {
        return AgentServiceStatus::notRegistered;
    }
    const QString state = reply.arguments().at(0).toString();
    return state == QLatin1String("enabled") || state == QLatin1String("enabled-runtime")
               ? AgentServiceStatus::enabled
               : AgentServiceStatus::notRegistered;
}

AgentServiceResult SystemdAgentService::registerAgent() {
    const std::optional<std::string> exec = execStart(watchdog_);
    if (!exec) {
        return {false, "the watchdog's path cannot go into a unit file (" + watchdog_.string() + ")"};
    }
    if (!DesktopEntry::isRunnable(watchdog_)) {
        return {false, "the watchdog program is missing (" + watchdog_.string() + ")"};
    }
    std::error_code ec;
    if (systemUnitIsOurs()) {
        // Ours would shadow the system's unit, which already starts this copy's watchdog.
        std::filesystem::remove(unitPath(), ec);
        if (ec) {
            return {false, "cannot remove " + unitPath().string() + ": " + ec.message()};
        }
    } else {
        std::filesystem::create_directories(unitDirectory_, ec);
        const FileIO::WriteResult written = FileIO::writeAtomically(unitPath(), unitText(*exec));
        if (!written.ok) {
            return {false, "cannot write " + unitPath().string() + ": " + written.error};
        }
    }
    for (const auto& [method, arguments] : std::initializer_list<std::pair<QString, QVariantList>>{
             {QStringLiteral("Reload"), {}},
             {QStringLiteral("EnableUnitFiles"), {QStringList{unitName_}, false, true}},
             {QStringLiteral("StartUnit"), {unitName_, QStringLiteral("replace")}},
         }) {
        if (const std::string error = errorOf(call(method, arguments)); !error.empty()) {
            return {false, error};
        }
    }
    return {true, {}};
}

AgentServiceResult SystemdAgentService::unregisterAgent() {
    // Stopping ends a running watchdog, as booting an agent out does; the unit file stays for the next registration.
    call(QStringLiteral("StopUnit"), {unitName_, QStringLiteral("replace")});
    const std::string error = errorOf(call(QStringLiteral("DisableUnitFiles"), {QStringList{unitName_}, false}));
    call(QStringLiteral("Reload"), {});
    return {error.empty(), error};
}

int SystemdAgentService::kickstart() {
    return startStatus(call(QStringLiteral("StartUnit"), {unitName_, QStringLiteral("replace")}));
}

WatchdogProcess SystemdAgentService::watchdog() {
    const QDBusMessage reply = call(QStringLiteral("GetUnit"), {unitName_});
    if (!errorOf(reply).empty() || reply.arguments().isEmpty()) {
        return {};
    }
    const QString unit = qvariant_cast<QDBusObjectPath>(reply.arguments().at(0)).path();
    const QString service = QString::fromLatin1(kService);
    const std::optional<QVariant> state = readDbusProperty(bus_, service, unit, kUnitInterface, "ActiveState");
    if (!state || !isRunningState(state->toString())) {
        return {};
    }
    const std::optional<QVariant> pid = readDbusProperty(bus_, service, unit, kServiceInterface, "MainPID");
    return {true, pid ? static_cast<int>(pid->toUInt()) : 0};
}

bool SystemdAgentService::callLater(QDBusMessage message, std::function<void(const QDBusMessage&)> then) {
    if (!bus_.isConnected()) {
        return false;
    }
    if (!context_) {
        context_ = std::make_unique<QObject>();
    }
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message, kCallTimeoutMs), context_.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context_.get(),
                     [then = std::move(then)](QDBusPendingCallWatcher* w) {
                         w->deleteLater();
                         then(w->reply());
                     });
    return true;
}

bool SystemdAgentService::kickstartLater(std::function<void(int status)> done) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(QString::fromLatin1(kService), kPath, kManager, QStringLiteral("StartUnit"));
    message << unitName_ << QStringLiteral("replace");
    return callLater(message, [done = std::move(done)](const QDBusMessage& reply) { done(startStatus(reply)); });
}

bool SystemdAgentService::watchdogLater(std::function<void(const WatchdogProcess&)> done) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(QString::fromLatin1(kService), kPath, kManager, QStringLiteral("GetUnit"));
    message << unitName_;
    return callLater(message, [this, done = std::move(done)](const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            done({});
            return;
        }
        unitStateLater(qvariant_cast<QDBusObjectPath>(reply.arguments().at(0)).path(), done);
    });
}

void SystemdAgentService::unitStateLater(const QString& unitPath, std::function<void(const WatchdogProcess&)> done) {
    const QString service = QString::fromLatin1(kService);
    QDBusMessage state = QDBusMessage::createMethodCall(service, unitPath, kProperties, QStringLiteral("Get"));
    state << kUnitInterface << QStringLiteral("ActiveState");
    const bool sent = callLater(state, [this, unitPath, service, done](const QDBusMessage& reply) {
        const bool running = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
                             isRunningState(qdbus_cast<QDBusVariant>(reply.arguments().at(0)).variant().toString());
        if (!running) {
            done({});
            return;
        }
        QDBusMessage pid = QDBusMessage::createMethodCall(service, unitPath, kProperties, QStringLiteral("Get"));
        pid << kServiceInterface << QStringLiteral("MainPID");
        if (!callLater(pid, [done](const QDBusMessage& pidReply) {
                int value = 0;
                if (pidReply.type() == QDBusMessage::ReplyMessage && !pidReply.arguments().isEmpty()) {
                    value = static_cast<int>(qdbus_cast<QDBusVariant>(pidReply.arguments().at(0)).variant().toUInt());
                }
                done({true, value});
            })) {
            done({true, 0});
        }
    });
    if (!sent) {
        done({});
    }
}

} // namespace tavrin
