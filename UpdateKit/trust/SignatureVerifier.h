#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <filesystem>

namespace updatekit {

// What a trust check found: ok, or the reason in words a person can act on.
struct VerifyResult {
    bool ok = false;
    QString error;
};

// Ed25519 checks against the public keys the application ships with: the current key and, while the signing key
// is being rotated, a second one. A signature by either passes; one by any other key (a retired one too) fails.
class SignatureVerifier {
public:
    // What was signed, for the wording of a refusal.
    enum class Subject { archive, feed };

    // Checks a detached signature (base64) of data against the keys (base64 of 32 bytes each; empty entries are
    // ignored). A missing or malformed key or signature fails: nothing unsigned is ever trusted.
    static VerifyResult verify(const QByteArray& data, const QString& signatureBase64, const QStringList& publicKeys,
                               Subject subject = Subject::archive);
    static VerifyResult verify(const QByteArray& data, const QString& signatureBase64, const QString& publicKey) {
        return verify(data, signatureBase64, QStringList{publicKey});
    }
    // The same for a file's bytes, read through a mapping so that a large archive is never copied into memory.
    static VerifyResult verifyFile(const std::filesystem::path& file, const QString& signatureBase64,
                                   const QStringList& publicKeys);
};

} // namespace updatekit
