/*
 * Talks to logind's manager over a given bus connection, with no state of its own. Taking a lock
 * yields a descriptor the caller must close, and listing yields the locks logind knows of, which
 * can then be searched for this process's own. Failures come back as text, and both calls block
 * the calling thread until an answer or the timeout.
 */
#include "platform/linux/LogindInhibitor.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>

#include <fcntl.h>
#include <unistd.h>

namespace tavrin::LogindInhibitor {

namespace {
constexpr int kCallTimeoutMs = 5000;
} // namespace

Taken take(const QDBusConnection& bus, const char* what, const char* why, const char* mode) {
    if (!bus.isConnected()) {
        return {-1, "no system bus"};
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kManager, "Inhibit");
    call << QString::fromLatin1(what) << QString::fromLatin1(kWho) << QString::fromUtf8(why)
         << QString::fromLatin1(mode);
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        return {-1, (reply.errorName() + ": " + reply.errorMessage()).toStdString()};
    }
    if (reply.arguments().size() != 1) {
        return {-1, "Inhibit answered without a descriptor"};
    }
    const auto descriptor = qdbus_cast<QDBusUnixFileDescriptor>(reply.arguments().at(0));
    if (!descriptor.isValid()) {
        return {-1, "Inhibit answered without a descriptor"};
    }
    // Our own copy: the reply's descriptor closes with it, and one owner keeps the lock.
    const int fd = ::fcntl(descriptor.fileDescriptor(), F_DUPFD_CLOEXEC, 3);
    if (fd < 0) {
        return {-1, "could not keep the inhibitor descriptor"};
    }
    return {fd, {}};
}

bool list(const QDBusConnection& bus, std::vector<Holder>& holders, std::string& error) {
    // Emptied before anything can fail, so a caller that goes on after false walks an empty list
    // and not an old one.
    holders.clear();
    if (!bus.isConnected()) {
        error = "no system bus";
        return false;
    }
    const QDBusMessage reply = bus.call(QDBusMessage::createMethodCall(kService, kPath, kManager, "ListInhibitors"),
                                        QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1 ||
        !reply.arguments().at(0).canConvert<QDBusArgument>()) {
        // Only an error message carries a name and text of its own; a reply of the wrong shape
        // gets a fixed reason.
        error = reply.type() == QDBusMessage::ErrorMessage
                    ? (reply.errorName() + ": " + reply.errorMessage()).toStdString()
                    : std::string("ListInhibitors gave no list");
        return false;
    }
    const QDBusArgument argument = reply.arguments().at(0).value<QDBusArgument>();
    // An array of structures of four strings and two unsigned 32-bit numbers. The loop below
    // extracts exactly these in this order, so another layout must be turned away first.
    if (argument.currentSignature() != QLatin1String("a(ssssuu)")) {
        error = "ListInhibitors gave an unexpected list";
        return false;
    }
    argument.beginArray();
    while (!argument.atEnd()) {
        QString what, who, why, mode;
        uint uid = 0, pid = 0;
        argument.beginStructure();
        argument >> what >> who >> why >> mode >> uid >> pid;
        argument.endStructure();
        holders.push_back({what.toStdString(), who.toStdString(), why.toStdString(), mode.toStdString(), uid, pid});
    }
    argument.endArray();
    return true;
}

bool listsOurs(const std::vector<Holder>& holders, const char* what) {
    for (const Holder& holder : holders) {
        // The what text is compared whole: a lock listed as "idle" does not count for
        // "idle:sleep". The user and process ids tell our lock from that of another instance,
        // which has the same who.
        if (holder.what == what && holder.who == kWho && holder.mode == "block" && holder.uid == ::getuid() &&
            holder.pid == static_cast<unsigned>(::getpid())) {
            return true;
        }
    }
    return false;
}

} // namespace tavrin::LogindInhibitor
