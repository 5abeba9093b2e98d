#include "platform/sim/machine/SimDefaultsDevice.h"

#include <QDateTime>
#include <QJsonObject>
#include <QTimeZone>

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace tavrin {

namespace {

using Clock = std::chrono::system_clock;

QJsonObject encode(const SimDefaultsValue& value) {
    if (const bool* b = std::get_if<bool>(&value)) {
        return {{"bool", *b}};
    }
    if (const std::int64_t* i = std::get_if<std::int64_t>(&value)) {
        // As a string: a JSON number would lose integers beyond 2^53.
        return {{"int", QString::number(*i)}};
    }
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::get<Clock::time_point>(value).time_since_epoch())
            .count();
    return {{"date", QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs)}};
}

std::optional<SimDefaultsValue> decode(const QJsonValue& stored) {
    const QJsonObject o = stored.toObject();
    if (o.size() != 1) {
        return std::nullopt;
    }
    if (o.contains("bool") && o.value("bool").isBool()) {
        return o.value("bool").toBool();
    }
    if (o.contains("int") && o.value("int").isString()) {
        bool ok = false;
        const qlonglong v = o.value("int").toString().toLongLong(&ok);
        return ok ? std::optional<SimDefaultsValue>(static_cast<std::int64_t>(v)) : std::nullopt;
    }
    if (o.contains("date") && o.value("date").isString()) {
        const QDateTime d = QDateTime::fromString(o.value("date").toString(), Qt::ISODateWithMs);
        if (!d.isValid()) {
            return std::nullopt;
        }
        return Clock::time_point(std::chrono::milliseconds(d.toMSecsSinceEpoch()));
    }
    return std::nullopt;
}

std::optional<bool> parseBool(const std::string& text) {
    const QString t = QString::fromStdString(text).toLower();
    if (t == "true" || t == "yes") {
        return true;
    }
    if (t == "false" || t == "no") {
        return false;
    }
    return std::nullopt;
}

std::optional<std::int64_t> parseInteger(const std::string& text) {
    if (text.empty() || text.size() > 24) {
        return std::nullopt;
    }
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0' || std::isspace(static_cast<unsigned char>(text[0]))) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(v);
}

// ISO 8601 ("2026-12-20T21:42:37Z", with an offset or milliseconds, or a bare date) or the tool's own
// "2026-12-20 21:42:37 +0000". A time without an offset is taken as UTC.
std::optional<Clock::time_point> parseDate(const std::string& text) {
    const QString t = QString::fromStdString(text).trimmed();
    QDateTime d;
    {
        const qsizetype sep = t.lastIndexOf(' ');
        if (sep > 0) {
            const QString offset = t.mid(sep + 1);
            d = QDateTime::fromString(t.left(sep), "yyyy-MM-dd HH:mm:ss");
            if (d.isValid() && offset.size() == 5 && (offset[0] == '+' || offset[0] == '-')) {
                bool okH = false;
                bool okM = false;
                const int hours = offset.mid(1, 2).toInt(&okH);
                const int minutes = offset.mid(3, 2).toInt(&okM);
                if (!okH || !okM) {
                    return std::nullopt;
                }
                const int sign = offset[0] == '-' ? -1 : 1;
                d.setTimeZone(QTimeZone(sign * (hours * 3600 + minutes * 60)));
            } else {
                d = QDateTime();
            }
        }
    }
    if (!d.isValid()) {
        d = QDateTime::fromString(t, Qt::ISODateWithMs);
        if (d.isValid() && d.timeSpec() == Qt::LocalTime) {
            d.setTimeSpec(Qt::UTC);
        }
    }
    if (!d.isValid()) {
        return std::nullopt;
    }
    return Clock::time_point(std::chrono::milliseconds(d.toMSecsSinceEpoch()));
}

} // namespace

SimDefaultsSnapshot SimDefaultsDevice::read() const {
    SimDefaultsSnapshot snapshot;
    const SimDocument doc = machine_->read(document);
    if (!doc.ok()) {
        snapshot.error = doc.error;
        return snapshot;
    }
    const QJsonObject values = doc.object.value("values").toObject();
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (auto v = decode(it.value())) {
            snapshot.values.emplace(it.key().toStdString(), *v);
        }
    }
    return snapshot;
}

SimStatus SimDefaultsDevice::write(const std::string& key, const SimDefaultsValue& value) {
    if (!validKey(key)) {
        return SimStatus::failure("invalid key");
    }
    return machine_->update(document, [&](QJsonObject& doc) {
        QJsonObject values = doc.value("values").toObject();
        values.insert(QString::fromStdString(key), encode(value));
        doc.insert("domain", QString::fromUtf8(domain.data(), static_cast<qsizetype>(domain.size())));
        doc.insert("values", values);
        return true;
    });
}

SimStatus SimDefaultsDevice::remove(const std::string& key) {
    return machine_->update(document, [&](QJsonObject& doc) {
        QJsonObject values = doc.value("values").toObject();
        if (!values.contains(QString::fromStdString(key))) {
            return false;
        }
        values.remove(QString::fromStdString(key));
        doc.insert("values", values);
        return true;
    });
}

SimStatus SimDefaultsDevice::clear() {
    return machine_->locked([](SimMachine::Locked& l) { return l.remove(document); });
}

bool SimDefaultsDevice::validKey(const std::string& key) {
    if (key.empty() || key.size() > 256) {
        return false;
    }
    for (const unsigned char c : key) {
        if (c < 0x20 || c == 0x7F) {
            return false;
        }
    }
    return true;
}

std::optional<SimDefaultsValue> SimDefaultsDevice::parse(const std::string& text, const std::string& type,
                                                         std::string& error) {
    if (type == "bool") {
        if (auto b = parseBool(text)) {
            return *b;
        }
        if (text == "1" || text == "0") {
            return text == "1";
        }
        error = "'" + text + "' is not a Bool (true, false, yes, no)";
        return std::nullopt;
    }
    if (type == "int") {
        if (auto i = parseInteger(text)) {
            return *i;
        }
        error = "'" + text + "' is not an integer";
        return std::nullopt;
    }
    if (type == "date") {
        if (auto d = parseDate(text)) {
            return *d;
        }
        error = "'" + text + "' is not a date (ISO 8601, for example 2026-12-20T21:42:37Z)";
        return std::nullopt;
    }
    if (!type.empty()) {
        error = "unknown value type '" + type + "'";
        return std::nullopt;
    }
    if (auto b = parseBool(text)) {
        return *b;
    }
    if (auto i = parseInteger(text)) {
        return *i;
    }
    // Only text that starts like a date is tried as one, so that "12abc" is not silently read as something.
    if (text.size() >= 10 && std::isdigit(static_cast<unsigned char>(text[0])) && text[4] == '-') {
        if (auto d = parseDate(text)) {
            return *d;
        }
    }
    error = "'" + text + "' is not true, false, an integer or an ISO 8601 date";
    return std::nullopt;
}

std::string SimDefaultsDevice::format(const SimDefaultsValue& value) {
    if (const bool* b = std::get_if<bool>(&value)) {
        return *b ? "1" : "0";
    }
    if (const std::int64_t* i = std::get_if<std::int64_t>(&value)) {
        return std::to_string(*i);
    }
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::get<Clock::time_point>(value).time_since_epoch())
            .count();
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString("yyyy-MM-dd HH:mm:ss +0000").toStdString();
}

} // namespace tavrin
