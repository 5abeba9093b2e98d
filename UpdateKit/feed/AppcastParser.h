#pragma once

#include "UpdateKit/feed/AppcastItem.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <vector>

namespace updatekit {

// An appcast as read: its items (in feed order), or why the feed cannot be used.
struct AppcastParseResult {
    std::vector<AppcastItem> items;
    QString error; // empty on success

    bool ok() const { return error.isEmpty(); }
};

// Reads an RSS 2.0 appcast. Items without an enclosure URL or a version are skipped; a feed that is not XML, is
// larger than the cap or has no usable item is an error.
class AppcastParser {
public:
    static constexpr std::size_t kMaxFeedBytes = 1024 * 1024;

    static AppcastParseResult parse(const QByteArray& xml);
};

} // namespace updatekit
