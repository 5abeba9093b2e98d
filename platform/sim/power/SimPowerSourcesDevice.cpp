/*
 * Keeps the simulated power sources in one JSON document, which the setters change through the
 * machine's update and the queries read again each time. An empty document stands for a fresh
 * machine: queries substitute the defaults without storing them, and setters that change one field
 * fill them in first. Stored JSON becomes the port's typed descriptions only on reading, so odd
 * entries survive in the document and still appear in describe.
 */
#include "platform/sim/power/SimPowerSourcesDevice.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <QVariant>

namespace tavrin {

namespace {

QJsonObject freshMachine() {
    return QJsonObject{
        {"available", true},
        {"providing", "AC Power"},
        {"sources",
         QJsonArray{QJsonObject{{"Type", "InternalBattery"}, {"Current Capacity", 100}, {"Max Capacity", 100}}}}};
}

// The document, or a fresh machine when it has not been written yet. Empty optional when it cannot be read.
std::optional<QJsonObject> current(const SimMachine& machine) {
    const SimDocument doc = machine.read(SimPowerSourcesDevice::document);
    if (!doc.ok()) {
        return std::nullopt;
    }
    return doc.object.isEmpty() ? freshMachine() : doc.object;
}

// Maps a JSON scalar to the port's value type. An empty result makes sources() leave out that key
// while keeping the rest of the description.
std::optional<PowerSources::Value> valueOf(const QJsonValue& v) {
    // Made in place: a finished Value moved into the optional leaves GCC unsure that its string was initialised.
    switch (v.type()) {
    case QJsonValue::Bool:
        return std::make_optional<PowerSources::Value>(v.toBool());
    case QJsonValue::Double:
        // A number written without fraction or exponent is an integer ("5"); "5.0" is a real.
        if (v.toVariant().typeId() == QMetaType::LongLong) {
            return std::make_optional<PowerSources::Value>(static_cast<std::int64_t>(v.toInteger()));
        }
        return std::make_optional<PowerSources::Value>(v.toDouble());
    case QJsonValue::String:
        return std::make_optional<PowerSources::Value>(v.toString().toStdString());
    default:
        return std::nullopt; // null, arrays and objects have no counterpart; the key reads as absent
    }
}

} // namespace

// Starts from a fresh machine, so earlier sources, a removed providing type and an unavailable
// flag are all undone. The capacities are stored raw, without clamping: 40, 80 and true store 40
// of 80 on "Battery Power".
SimStatus SimPowerSourcesDevice::setBattery(std::int64_t currentCapacity, std::int64_t maxCapacity, bool onBattery) {
    return machine_->update(document, [&](QJsonObject& doc) {
        doc = freshMachine();
        doc.insert("sources", QJsonArray{QJsonObject{{"Type", "InternalBattery"},
                                                     {"Current Capacity", static_cast<qint64>(currentCapacity)},
                                                     {"Max Capacity", static_cast<qint64>(maxCapacity)}}});
        doc.insert("providing", onBattery ? "Battery Power" : "AC Power");
        return true;
    });
}

// Resets the whole document too, which restores "AC Power" and availability. The empty array is a
// valid list, so sources() then returns an empty vector rather than none.
SimStatus SimPowerSourcesDevice::setNoBattery() {
    return machine_->update(document, [&](QJsonObject& doc) {
        doc = freshMachine();
        doc.insert("sources", QJsonArray{});
        return true;
    });
}

SimStatus SimPowerSourcesDevice::setSources(const QJsonArray& sources) {
    return machine_->update(document, [&](QJsonObject& doc) {
        // Without the defaults, a first call on an unwritten machine would store a document
        // holding only sources. It would no longer count as fresh, and the providing type would
        // read as none.
        if (doc.isEmpty()) {
            doc = freshMachine();
        }
        doc.insert("sources", sources);
        return true;
    });
}

SimStatus SimPowerSourcesDevice::setProvidingType(const std::optional<std::string>& type) {
    return machine_->update(document, [&](QJsonObject& doc) {
        if (doc.isEmpty()) {
            doc = freshMachine();
        }
        // A removed type is stored as JSON null under the same key; the readers test for a string,
        // so null reads as none.
        doc.insert("providing", type ? QJsonValue(QString::fromStdString(*type)) : QJsonValue());
        return true;
    });
}

SimStatus SimPowerSourcesDevice::setAvailable(bool available) {
    return machine_->update(document, [&](QJsonObject& doc) {
        if (doc.isEmpty()) {
            doc = freshMachine();
        }
        // The sources and the providing type stay stored while the flag is false, and can be read
        // again once it is true.
        doc.insert("available", available);
        return true;
    });
}

std::optional<std::vector<PowerSources::Entry>> SimPowerSourcesDevice::sources() const {
    const auto doc = current(*machine_);
    // A missing flag counts as available, but a missing or non-array sources value means no
    // information, which callers can tell from an empty list.
    if (!doc || !doc->value("available").toBool(true) || !doc->value("sources").isArray()) {
        return std::nullopt;
    }
    std::vector<PowerSources::Entry> entries;
    for (const QJsonValue& v : doc->value("sources").toArray()) {
        if (!v.isObject()) {
            // A non-object element keeps its place as an empty entry, so the result has one entry
            // for each array element.
            entries.emplace_back(std::nullopt);
            continue;
        }
        PowerSources::Description description;
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            if (auto value = valueOf(it.value())) {
                description.emplace(it.key().toStdString(), std::move(*value));
            }
        }
        entries.emplace_back(std::move(description));
    }
    return entries;
}

std::optional<std::string> SimPowerSourcesDevice::providingType() const {
    const auto doc = current(*machine_);
    if (!doc || !doc->value("available").toBool(true) || !doc->value("providing").isString()) {
        return std::nullopt;
    }
    return doc->value("providing").toString().toStdString();
}

std::vector<std::string> SimPowerSourcesDevice::describe() const {
    const auto doc = current(*machine_);
    if (!doc) {
        return {"power sources: unreadable state"};
    }
    std::vector<std::string> lines;
    lines.push_back(std::string("power sources: ") +
                    (doc->value("available").toBool(true) ? "available" : "unavailable") + ", providing " +
                    (doc->value("providing").isString() ? doc->value("providing").toString().toStdString() : "(none)"));
    // The sources are listed even when the information is marked unavailable, whereas sources()
    // gives none then.
    for (const QJsonValue& v : doc->value("sources").toArray()) {
        // A JSON document is built here from an object or an array, so a bare value is wrapped: 5
        // prints as [5].
        const QJsonDocument d = v.isObject() ? QJsonDocument(v.toObject()) : QJsonDocument(QJsonArray{v});
        lines.push_back("  " + d.toJson(QJsonDocument::Compact).toStdString());
    }
    return lines;
}

} // namespace tavrin
