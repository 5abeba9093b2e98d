/*
 * Keeps the state of a simulated notification centre in one JSON document that several processes
 * can share. The object itself caches nothing: state() reads the document afresh, and the changes
 * are lambdas passed to SimMachine::update, which runs the read-modify-write under the state lock.
 * A lambda returns false to leave the document as it was. Missing keys count as defaults, so an
 * absent document reads as authorized with empty lists.
 */
#include "platform/sim/machine/SimNotificationCenterDevice.h"

#include <QJsonArray>
#include <QJsonObject>

namespace tavrin {

namespace {

// The removal history is for inspection only; it is kept short.
constexpr qsizetype maxRemovedKept = 100;

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

// Only later requests and deliveries are affected; notifications already in the delivered list
// stay there when the user denies.
SimStatus SimNotificationCenterDevice::setAuthorized(bool granted) {
    return machine_->update(document, [&](QJsonObject& doc) {
        doc.insert("authorization", granted ? "granted" : "denied");
        return true;
    });
}

// The cleared identifiers are not added to the removal history, and the authorization and request
// counters keep their values.
SimStatus SimNotificationCenterDevice::clear() {
    return machine_->update(document, [](QJsonObject& doc) {
        doc.insert("delivered", QJsonArray());
        return true;
    });
}

SimNotificationCenterState SimNotificationCenterDevice::state() const {
    SimNotificationCenterState s;
    const SimDocument doc = machine_->read(document);
    if (!doc.ok()) {
        s.error = doc.error;
        return s;
    }
    // Only the exact text "denied" refuses. A missing key, or one that is not a string, counts as
    // granted; requestAuthorization() and deliver() apply the same test, so the three must change
    // together.
    s.authorized = doc.object.value("authorization").toString("granted") != "denied";
    s.authorizationRequests = doc.object.value("authorizationRequests").toInt();
    // Read as 64 bits because the options use all 32 bits unsigned: 4294967295 would not fit an
    // int.
    s.lastRequestedOptions = static_cast<std::uint32_t>(doc.object.value("lastRequestedOptions").toInteger());
    for (const QJsonValue& v : doc.object.value("delivered").toArray()) {
        const QJsonObject o = v.toObject();
        SimNotification n;
        n.identifier = o.value("identifier").toString().toStdString();
        n.title = o.value("title").toString().toStdString();
        n.body = o.value("body").toString().toStdString();
        // The key's presence carries meaning: without it the optional stays empty (no answer
        // recorded), while a stored 0 is an answer with no bits set.
        if (o.contains("presentation")) {
            n.presentation = static_cast<std::uint32_t>(o.value("presentation").toInteger());
        }
        s.delivered.push_back(std::move(n));
    }
    for (const QJsonValue& v : doc.object.value("removed").toArray()) {
        s.removed.push_back(v.toString().toStdString());
    }
    return s;
}

bool SimNotificationCenterDevice::requestAuthorization(std::uint32_t options) {
    bool granted = true;
    // The answer is taken inside the update, so it comes from the same document state in which
    // this request is counted. A denied request is counted too.
    machine_->update(document, [&](QJsonObject& doc) {
        granted = doc.value("authorization").toString("granted") != "denied";
        doc.insert("authorizationRequests", doc.value("authorizationRequests").toInt() + 1);
        doc.insert("lastRequestedOptions", static_cast<qint64>(options));
        return true;
    });
    return granted;
}

SimStatus SimNotificationCenterDevice::deliver(const SimNotification& notification) {
    return machine_->update(document, [&](QJsonObject& doc) {
        if (doc.value("authorization").toString("granted") == "denied") {
            return false;
        }
        // A redelivered notification moves to the end instead of keeping its place: with a, b
        // delivered, delivering a again gives b, a. Its old presentation answer goes with the old
        // entry.
        QJsonArray kept;
        for (const QJsonValue& v : doc.value("delivered").toArray()) {
            if (v.toObject().value("identifier").toString() != q(notification.identifier)) {
                kept.append(v);
            }
        }
        QJsonObject o{{"identifier", q(notification.identifier)},
                      {"title", q(notification.title)},
                      {"body", q(notification.body)}};
        if (notification.presentation) {
            o.insert("presentation", static_cast<qint64>(*notification.presentation));
        }
        kept.append(o);
        doc.insert("delivered", kept);
        return true;
    });
}

SimStatus SimNotificationCenterDevice::setPresentation(const std::string& identifier, std::uint32_t presentation) {
    return machine_->update(document, [&](QJsonObject& doc) {
        QJsonArray delivered = doc.value("delivered").toArray();
        bool changed = false;
        for (qsizetype i = 0; i < delivered.size(); ++i) {
            // at() yields a copy, so the edited object has to be put back with replace().
            QJsonObject o = delivered.at(i).toObject();
            if (o.value("identifier").toString() == q(identifier)) {
                o.insert("presentation", static_cast<qint64>(presentation));
                delivered.replace(i, o);
                changed = true;
            }
        }
        doc.insert("delivered", delivered);
        // An identifier that is not in the delivered list changes nothing, so the document is not
        // rewritten.
        return changed;
    });
}

// Splits the delivered list in two, keeping the order of both parts. The history gains only
// identifiers that were really delivered; unknown ones are ignored.
SimStatus SimNotificationCenterDevice::removeDelivered(const std::vector<std::string>& identifiers) {
    return machine_->update(document, [&](QJsonObject& doc) {
        QJsonArray kept;
        QJsonArray removed = doc.value("removed").toArray();
        for (const QJsonValue& v : doc.value("delivered").toArray()) {
            const QString id = v.toObject().value("identifier").toString();
            bool drop = false;
            for (const std::string& wanted : identifiers) {
                drop = drop || id == q(wanted);
            }
            if (drop) {
                removed.append(id);
            } else {
                kept.append(v);
            }
        }
        // New identifiers are appended, so the front holds the oldest. With 98 in the history and
        // 5 just removed there are 103, and the first 3 are dropped.
        while (removed.size() > maxRemovedKept) {
            removed.removeFirst();
        }
        doc.insert("delivered", kept);
        doc.insert("removed", removed);
        return true;
    });
}

} // namespace tavrin
