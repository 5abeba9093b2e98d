#pragma once

#include <QByteArray>
#include <QString>

namespace updatekit {

// What a trust check found: ok, or the reason in words a person can act on.
struct VerifyResult {
    bool ok = false;
    QString error;
};

// Ed25519 checks of update archives against the public key the application ships with.
class SignatureVerifier {
public:
    // Checks a detached signature (base64) of data against a public key (base64 of 32 bytes). A missing or
    // malformed key or signature fails: nothing unsigned is ever trusted.
    static VerifyResult verify(const QByteArray& data, const QString& signatureBase64, const QString& publicKeyBase64);
};

} // namespace updatekit
