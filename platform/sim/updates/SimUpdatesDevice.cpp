/*
 * Converts between the "updates" JSON document and the State struct, and hands both conversions to
 * SimStateDocument, which does the reading and changing on the machine. decode and encode must
 * agree on field names and types, or a setting would be lost on the next round trip.
 */
#include "platform/sim/updates/SimUpdatesDevice.h"

#include "platform/sim/machine/SimStateDocument.h"

#include <QJsonObject>

namespace tavrin {

namespace {

// Fields of the wrong type read as their fresh value, so a hand-edited document never stops the updater.
SimUpdatesDevice::State decode(const QJsonObject& o) {
    SimUpdatesDevice::State s;
    s.automaticChecks = o.value("automaticChecks").toBool(s.automaticChecks);
    // A missing or non-boolean value leaves the optional empty, which is different from false:
    // downloads() then follows automaticChecks.
    if (const QJsonValue downloads = o.value("automaticDownloads"); downloads.isBool()) {
        s.automaticDownloads = downloads.toBool();
    }
    s.busy = o.value("busy").toBool(false);
    // A number that is not whole, such as 2.5, also reads as 0.
    s.backgroundChecks = o.value("backgroundChecks").toInt(0);
    s.userChecks = o.value("userChecks").toInt(0);
    s.skippedVersion = o.value("skippedVersion").toString().toStdString();
    s.lastScheduledCheck = o.value("lastScheduledCheck").toString().toStdString();
    s.lastCheck = o.value("lastCheck").toString().toStdString();
    return s;
}

QJsonObject encode(const SimUpdatesDevice::State& s) {
    QJsonObject o{
        {"automaticChecks", s.automaticChecks},
        {"busy", s.busy},
        {"backgroundChecks", s.backgroundChecks},
        {"userChecks", s.userChecks},
        {"skippedVersion", QString::fromStdString(s.skippedVersion)},
        {"lastScheduledCheck", QString::fromStdString(s.lastScheduledCheck)},
        {"lastCheck", QString::fromStdString(s.lastCheck)},
    };
    // Leaving the key out keeps "never set" distinct; writing false here would switch downloads
    // off for good.
    if (s.automaticDownloads) {
        o.insert("automaticDownloads", *s.automaticDownloads);
    }
    return o;
}

} // namespace

std::optional<SimUpdatesDevice::State> SimUpdatesDevice::state(std::string& error) const {
    return SimStateDocument<State>::read(*machine_, document, decode, error);
}

SimStatus SimUpdatesDevice::change(const std::function<void(State&)>& fn) const {
    return SimStateDocument<State>::change(*machine_, document, decode, encode, fn);
}

} // namespace tavrin
