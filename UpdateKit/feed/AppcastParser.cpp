/*
 * Turns the bytes of an update feed into a list of releases in one streaming pass over its rss,
 * channel and item elements. parse checks the size, walks the outer levels and hands each item to
 * readItem, which gathers the fields and lets readEnclosure add those carried as attributes. Cap
 * failures travel in one string, overCap: the first is kept, and a non-empty string makes parse
 * report the item instead of listing it. Functions that take the reader must leave it at the end
 * of their element, because the nested loops rely on that to stay on their own level.
 */
#include "UpdateKit/feed/AppcastParser.h"

#include <QXmlStreamReader>

namespace updatekit {

namespace {

// Attribute or child values may use the appcast namespace or none at all; both spell the same field.
QString attribute(const QXmlStreamAttributes& attributes, const char* name) {
    for (const QXmlStreamAttribute& a : attributes) {
        // name() leaves out the namespace prefix, so version and x:version both match. The first
        // match in document order wins, and an absent attribute reads as an empty string.
        if (a.name() == QLatin1String(name)) {
            return a.value().toString().trimmed();
        }
    }
    return {};
}

// The longest value each field may hold. A feed is at most a megabyte, but a megabyte of version string is still
// no version: whatever would show, compare or fetch it is held to the size its field can really need.
struct FieldCap {
    const char* name;
    // Counted in UTF-16 units and inclusive: 64 units fit a cap of 64, 65 do not.
    qsizetype chars;
};
constexpr FieldCap kTitleCap{"title", 256};
constexpr FieldCap kVersionCap{"version", 64};
constexpr FieldCap kShortVersionCap{"short version", 64};
constexpr FieldCap kSystemVersionCap{"minimum system version", 32};
constexpr FieldCap kUrlCap{"address", 2048};
constexpr FieldCap kTypeCap{"type", 128};
constexpr FieldCap kSignatureCap{"signature", 128};

// Keeps the first field over its cap; the item is refused with it.
void capped(const QString& value, const FieldCap& cap, QString& overCap) {
    if (value.size() > cap.chars && overCap.isEmpty()) {
        overCap = QStringLiteral("its %1 is longer than %2 characters").arg(QLatin1String(cap.name)).arg(cap.chars);
    }
}

// An address over the cap is recorded but never parsed; the caller gets an empty QUrl in its
// place.
QUrl cappedUrl(const QString& value, QString& overCap) {
    capped(value, kUrlCap, overCap);
    return value.size() > kUrlCap.chars ? QUrl() : QUrl(value);
}

struct ReadItem {
    AppcastItem item;
    QString overCap; // why the item is refused; empty when every field fits
};

void readEnclosure(const QXmlStreamAttributes& attributes, ReadItem& read) {
    AppcastItem& item = read.item;
    item.enclosureUrl = cappedUrl(attribute(attributes, "url"), read.overCap);
    item.enclosureType = attribute(attributes, "type");
    capped(item.enclosureType, kTypeCap, read.overCap);
    bool lengthOk = false;
    const qlonglong length = attribute(attributes, "length").toLongLong(&lengthOk);
    // Text that is not a number leaves lengthOk false, so "abc", "-5" and a missing attribute all
    // end as 0, the value for an unknown length.
    item.enclosureLength = lengthOk && length > 0 ? length : 0;
    item.edSignature = attribute(attributes, "edSignature");
    capped(item.edSignature, kSignatureCap, read.overCap);
    // Older feeds put the versions on the enclosure.
    if (item.version.isEmpty()) {
        // Used when no version has been read before the enclosure. A version element that follows
        // overwrites it in readItem, so the element wins in either order.
        item.version = attribute(attributes, "version");
        capped(item.version, kVersionCap, read.overCap);
    }
    if (item.shortVersion.isEmpty()) {
        item.shortVersion = attribute(attributes, "shortVersionString");
        capped(item.shortVersion, kShortVersionCap, read.overCap);
    }
}

QString readText(QXmlStreamReader& reader, const FieldCap& cap, QString& overCap) {
    // By default readElementText raises a reader error when it meets a child element, so markup
    // inside a field makes parse reject the whole feed.
    QString text = reader.readElementText().trimmed();
    capped(text, cap, overCap);
    return text;
}

ReadItem readItem(QXmlStreamReader& reader) {
    ReadItem read;
    AppcastItem& item = read.item;
    while (reader.readNextStartElement()) {
        const auto name = reader.name();
        if (name == QLatin1String("enclosure")) {
            readEnclosure(reader.attributes(), read);
            // The reader still stands on the enclosure's start tag. Without this skip the next
            // readNextStartElement would stop at the enclosure's end tag and return false, ending
            // the item early.
            reader.skipCurrentElement();
        } else if (name == QLatin1String("title")) {
            item.title = readText(reader, kTitleCap, read.overCap);
        } else if (name == QLatin1String("version")) {
            item.version = readText(reader, kVersionCap, read.overCap);
        } else if (name == QLatin1String("shortVersionString")) {
            item.shortVersion = readText(reader, kShortVersionCap, read.overCap);
        } else if (name == QLatin1String("minimumSystemVersion")) {
            item.minimumSystemVersion = readText(reader, kSystemVersionCap, read.overCap);
        } else if (name == QLatin1String("releaseNotesLink")) {
            item.releaseNotesLink = cappedUrl(reader.readElementText().trimmed(), read.overCap);
        } else {
            reader.skipCurrentElement();
        }
    }
    if (!read.overCap.isEmpty()) {
        // Nothing of a refused item is kept, so no oversized value travels further.
        read.item = AppcastItem{};
    }
    return read;
}

} // namespace

AppcastParseResult AppcastParser::parse(const QByteArray& xml) {
    AppcastParseResult result;
    if (static_cast<std::size_t>(xml.size()) > kMaxFeedBytes) {
        result.error = QStringLiteral("the update feed is larger than %1 bytes").arg(kMaxFeedBytes);
        return result;
    }
    QXmlStreamReader reader(xml);
    // Empty or broken input sets the reader's error, while well-formed XML with another root does
    // not; that decides the message.
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("rss")) {
        result.error = reader.hasError() ? QStringLiteral("the update feed is not XML: %1").arg(reader.errorString())
                                         : QStringLiteral("the update feed is not an RSS document");
        return result;
    }
    // Counts from 1 across channels and includes items dropped without a message, so a refusal
    // names the item's real place in the feed.
    int itemNumber = 0;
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
            ++itemNumber;
            ReadItem read = readItem(reader);
            if (!read.overCap.isEmpty()) {
                result.refused.push_back(QStringLiteral("item %1 is invalid: %2").arg(itemNumber).arg(read.overCap));
                continue;
            }
            AppcastItem& item = read.item;
            if (!item.version.isEmpty() && item.enclosureUrl.isValid() && !item.enclosureUrl.isEmpty()) {
                result.items.push_back(std::move(item));
            }
        }
    }
    // A reader error also makes readNextStartElement return false, so the loops above end as if
    // the feed were complete. This check tells the two apart and discards items read before the
    // damage.
    if (reader.hasError()) {
        result.items.clear();
        result.refused.clear();
        result.error = QStringLiteral("the update feed is not well-formed XML: %1").arg(reader.errorString());
        return result;
    }
    if (result.items.empty()) {
        result.error = result.refused.empty()
                           ? QStringLiteral("the update feed lists no updates")
                           : QStringLiteral("the update feed lists no usable update (%1)").arg(result.refused.front());
    }
    return result;
}

} // namespace updatekit
