#include "UpdateKit/trust/SignatureVerifier.h"

#include <sodium.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace updatekit {

namespace {

// Strict base64: anything else (stray characters, wrong padding) is rejected instead of silently skipped.
QByteArray decodeBase64(const QString& text, bool& ok) {
    const auto decoded =
        QByteArray::fromBase64Encoding(text.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    ok = decoded.decodingStatus == QByteArray::Base64DecodingStatus::Ok;
    return decoded.decoded;
}

QString noun(SignatureVerifier::Subject subject) {
    return subject == SignatureVerifier::Subject::feed ? QStringLiteral("update feed") : QStringLiteral("update");
}

VerifyResult verifyBytes(const unsigned char* data, std::size_t size, const QString& signatureBase64,
                         const QStringList& publicKeys, SignatureVerifier::Subject subject) {
    if (sodium_init() < 0) {
        return {false, QStringLiteral("the signature library could not start")};
    }
    std::vector<QByteArray> keys;
    bool anyKey = false;
    for (const QString& text : publicKeys) {
        if (text.trimmed().isEmpty()) {
            continue;
        }
        anyKey = true;
        bool ok = false;
        const QByteArray key = decodeBase64(text, ok);
        if (ok && key.size() == crypto_sign_PUBLICKEYBYTES) {
            keys.push_back(key);
        }
    }
    if (!anyKey) {
        return {false, QStringLiteral("this build has no update public key, so no update can be trusted")};
    }
    if (keys.empty()) {
        return {false, QStringLiteral("the update public key of this build is malformed")};
    }
    if (signatureBase64.trimmed().isEmpty()) {
        return {false, QStringLiteral("the %1 is not signed").arg(noun(subject))};
    }
    bool signatureOk = false;
    const QByteArray signature = decodeBase64(signatureBase64, signatureOk);
    if (!signatureOk || signature.size() != crypto_sign_BYTES) {
        return {false, QStringLiteral("the %1's signature is malformed").arg(noun(subject))};
    }
    for (const QByteArray& key : keys) {
        if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.constData()), data,
                                        static_cast<unsigned long long>(size),
                                        reinterpret_cast<const unsigned char*>(key.constData())) == 0) {
            return {true, {}};
        }
    }
    if (subject == SignatureVerifier::Subject::feed) {
        return {false, QStringLiteral("the update feed's signature does not match: the feed was altered or signed "
                                      "with a key this build does not accept")};
    }
    return {false, QStringLiteral("the update's signature does not match: the archive was altered or signed by "
                                  "someone else")};
}

} // namespace

VerifyResult SignatureVerifier::verify(const QByteArray& data, const QString& signatureBase64,
                                       const QStringList& publicKeys, Subject subject) {
    return verifyBytes(reinterpret_cast<const unsigned char*>(data.constData()), static_cast<std::size_t>(data.size()),
                       signatureBase64, publicKeys, subject);
}

VerifyResult SignatureVerifier::verifyFile(const std::filesystem::path& file, const QString& signatureBase64,
                                           const QStringList& publicKeys) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return {false, QStringLiteral("the downloaded update cannot be read")};
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return {false, QStringLiteral("the downloaded update cannot be read")};
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    if (size == 0) {
        ::close(fd);
        static const unsigned char nothing = 0;
        return verifyBytes(&nothing, 0, signatureBase64, publicKeys, Subject::archive);
    }
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED) {
        return {false, QStringLiteral("the downloaded update cannot be read")};
    }
    // Read once, front to back.
    ::madvise(mapped, size, MADV_SEQUENTIAL);
    const VerifyResult result =
        verifyBytes(static_cast<const unsigned char*>(mapped), size, signatureBase64, publicKeys, Subject::archive);
    ::munmap(mapped, size);
    return result;
}

} // namespace updatekit
