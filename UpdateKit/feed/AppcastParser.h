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
    // Why items were left out because a field was over its cap ("item 2 is invalid: its version is longer than
    // 64 characters"); the other items still count.
    std::vector<QString> refused;
    QString error; // empty on success

    bool ok() const { return error.isEmpty(); }
};

// Reads an RSS 2.0 appcast. Items without an enclosure URL or a version are skipped, and so are items with a field
// longer than its cap (a version is short, a title a line, an address an address); a feed that is not XML, is
// larger than the cap or has no usable item is an error.
class AppcastParser {
public:
    static constexpr std::size_t kMaxFeedBytes = 1024 * 1024;

    static AppcastParseResult parse(const QByteArray& xml);
};

} // namespace updatekit
