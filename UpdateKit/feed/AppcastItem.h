#pragma once

#include <QString>
#include <QUrl>

#include <cstdint>

namespace updatekit {

// One release of an appcast: what it is, where its archive lives and how to check it.
struct AppcastItem {
    QString title;
    QString version;      // the build number compared against the running build
    QString shortVersion; // the version shown to people; falls back to version
    QString minimumSystemVersion;
    QUrl releaseNotesLink;
    QUrl enclosureUrl;
    std::int64_t enclosureLength = 0; // bytes; 0 when the feed gives none
    QString enclosureType;
    QString edSignature; // base64 Ed25519 signature of the archive

    QString displayVersion() const { return shortVersion.isEmpty() ? version : shortVersion; }
};

} // namespace updatekit
