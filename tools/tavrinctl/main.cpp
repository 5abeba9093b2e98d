// tavrinctl: the running Tavrin's actions for scripts and the URL handler, over its session-bus service.
//   tavrinctl arm | disarm | toggle | status     prints the answer; exit 0, or 1 with the error text on stderr
//   tavrinctl open tavrin://VERB                 hands the URL to the running instance

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kService = "com.velmar.tavrin";
constexpr const char* kPath = "/com/velmar/tavrin";
constexpr const char* kInterface = "com.velmar.tavrin";
constexpr int kTimeoutMs = 15000;

int usage() {
    std::fprintf(stderr, "usage: tavrinctl arm|disarm|toggle|status\n       tavrinctl open tavrin://VERB\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc < 2) {
        return usage();
    }
    const std::string verb = argv[1];
    QString method;
    if (verb == "arm") {
        method = "Arm";
    } else if (verb == "disarm") {
        method = "Disarm";
    } else if (verb == "toggle") {
        method = "Toggle";
    } else if (verb == "status") {
        method = "Status";
    } else if (verb == "open" && argc == 3) {
        method = "OpenURL";
    } else {
        return usage();
    }
    if (method != "OpenURL" && argc != 2) {
        return usage();
    }

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "tavrinctl: no session bus\n");
        return 1;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    if (method == "OpenURL") {
        call << QString::fromLocal8Bit(argv[2]);
    }
    const QDBusMessage reply = bus.call(call, QDBus::Block, kTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        const bool absent = reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown");
        std::fprintf(stderr, "tavrinctl: %s\n",
                     absent ? "Tavrin is not running" : reply.errorMessage().toLocal8Bit().constData());
        return 1;
    }
    if (!reply.arguments().isEmpty()) {
        std::printf("%s\n", reply.arguments().at(0).toString().toLocal8Bit().constData());
    }
    return 0;
}
