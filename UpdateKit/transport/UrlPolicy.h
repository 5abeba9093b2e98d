#pragma once

#include <QUrl>

namespace updatekit {

// Which addresses the updater may fetch from: HTTPS anywhere, plain HTTP only on the loopback interface (a local
// test server), nothing else (no file:, no redirects to other schemes).
class UrlPolicy {
public:
    static bool isAllowed(const QUrl& url);
};

} // namespace updatekit
