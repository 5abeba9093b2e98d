#pragma once

#include <QString>

namespace updatekit {

// Orders version strings as people read them: numbers compare as numbers (1.10 > 1.9), a missing part counts as
// older when the longer version goes on with a number (1.2.1 > 1.2) and as a pre-release when it goes on with
// letters (1.2b1 < 1.2, 1.2-rc1 < 1.2), and letters compare alphabetically (1.2a < 1.2b).
class VersionComparator {
public:
    // Negative when a is older than b, 0 when equal, positive when newer.
    static int compare(const QString& a, const QString& b);
};

} // namespace updatekit
