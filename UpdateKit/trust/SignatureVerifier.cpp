#include "UpdateKit/trust/SignatureVerifier.h"

#include <sodium.h>

namespace updatekit {

namespace {

// Strict base64: anything else (stray characters, wrong padding) is rejected instead of silently skipped.
QByteArray decodeBase64(const QString& text, bool& ok) {
    const auto decoded =
        QByteArray::fromBase64Encoding(text.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    ok = decoded.decodingStatus == QByteArray::Base64DecodingStatus::Ok;
    return decoded.decoded;
}

} // namespace

VerifyResult SignatureVerifier::verify(const QByteArray& data, const QString& signatureBase64,
                                       const QString& publicKeyBase64) {
    if (sodium_init() < 0) {
        return {false, QStringLiteral("the signature library could not start")};
    }
    if (publicKeyBase64.trimmed().isEmpty()) {
        return {false, QStringLiteral("this build has no update public key, so no update can be trusted")};
    }
    bool keyOk = false;
    const QByteArray key = decodeBase64(publicKeyBase64, keyOk);
    if (!keyOk || key.size() != crypto_sign_PUBLICKEYBYTES) {
        return {false, QStringLiteral("the update public key of this build is malformed")};
    }
    if (signatureBase64.trimmed().isEmpty()) {
        return {false, QStringLiteral("the update is not signed")};
    }
    bool signatureOk = false;
    const QByteArray signature = decodeBase64(signatureBase64, signatureOk);
    if (!signatureOk || signature.size() != crypto_sign_BYTES) {
        return {false, QStringLiteral("the update's signature is malformed")};
    }
    const int verified = crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.constData()),
                                                     reinterpret_cast<const unsigned char*>(data.constData()),
                                                     static_cast<unsigned long long>(data.size()),
                                                     reinterpret_cast<const unsigned char*>(key.constData()));
    if (verified != 0) {
        return {false, QStringLiteral("the update's signature does not match: the archive was altered or signed by "
                                      "someone else")};
    }
    return {true, {}};
}

} // namespace updatekit
