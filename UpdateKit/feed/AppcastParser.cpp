#include "UpdateKit/feed/AppcastParser.h"

#include <QXmlStreamReader>

namespace updatekit {

namespace {

// Attribute or child values may use the appcast namespace or none at all; both spell the same field.
QString attribute(const QXmlStreamAttributes& attributes, const char* name) {
    for (const QXmlStreamAttribute& a : attributes) {
        if (a.name() == QLatin1String(name)) {
            return a.value().toString().trimmed();
        }
    }
    return {};
}

void readEnclosure(const QXmlStreamAttributes& attributes, AppcastItem& item) {
    item.enclosureUrl = QUrl(attribute(attributes, "url"));
    item.enclosureType = attribute(attributes, "type");
    bool lengthOk = false;
    const qlonglong length = attribute(attributes, "length").toLongLong(&lengthOk);
    item.enclosureLength = lengthOk && length > 0 ? length : 0;
    item.edSignature = attribute(attributes, "edSignature");
    // Older feeds put the versions on the enclosure.
    if (item.version.isEmpty()) {
        item.version = attribute(attributes, "version");
    }
    if (item.shortVersion.isEmpty()) {
        item.shortVersion = attribute(attributes, "shortVersionString");
    }
}

AppcastItem readItem(QXmlStreamReader& reader) {
    AppcastItem item;
    while (reader.readNextStartElement()) {
        const auto name = reader.name();
        if (name == QLatin1String("enclosure")) {
            readEnclosure(reader.attributes(), item);
            reader.skipCurrentElement();
        } else if (name == QLatin1String("title")) {
            item.title = reader.readElementText().trimmed();
        } else if (name == QLatin1String("version")) {
            item.version = reader.readElementText().trimmed();
        } else if (name == QLatin1String("shortVersionString")) {
            item.shortVersion = reader.readElementText().trimmed();
        } else if (name == QLatin1String("minimumSystemVersion")) {
            item.minimumSystemVersion = reader.readElementText().trimmed();
        } else if (name == QLatin1String("releaseNotesLink")) {
            item.releaseNotesLink = QUrl(reader.readElementText().trimmed());
        } else {
            reader.skipCurrentElement();
        }
    }
    return item;
}

} // namespace

AppcastParseResult AppcastParser::parse(const QByteArray& xml) {
    AppcastParseResult result;
    if (static_cast<std::size_t>(xml.size()) > kMaxFeedBytes) {
        result.error = QStringLiteral("the update feed is larger than %1 bytes").arg(kMaxFeedBytes);
        return result;
    }
    QXmlStreamReader reader(xml);
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("rss")) {
        result.error = reader.hasError() ? QStringLiteral("the update feed is not XML: %1").arg(reader.errorString())
                                         : QStringLiteral("the update feed is not an RSS document");
        return result;
    }
    while (reader.readNextStartElement()) {
        if (reader.name() != QLatin1String("channel")) {
            reader.skipCurrentElement();
            continue;
        }
        while (reader.readNextStartElement()) {
            if (reader.name() != QLatin1String("item")) {
                reader.skipCurrentElement();
                continue;
            }
            AppcastItem item = readItem(reader);
            if (!item.version.isEmpty() && item.enclosureUrl.isValid() && !item.enclosureUrl.isEmpty()) {
                result.items.push_back(std::move(item));
            }
        }
    }
    if (reader.hasError()) {
        result.items.clear();
        result.error = QStringLiteral("the update feed is not well-formed XML: %1").arg(reader.errorString());
        return result;
    }
    if (result.items.empty()) {
        result.error = QStringLiteral("the update feed lists no updates");
    }
    return result;
}

} // namespace updatekit
