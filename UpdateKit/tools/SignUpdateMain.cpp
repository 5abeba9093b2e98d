// tavrin-sign-update: makes Ed25519 key pairs for update signing and signs update archives and feeds.
//   tavrin-sign-update generate-keys PRIVATE_KEY_FILE   prints the public key (base64) for the Info.plist
//   tavrin-sign-update public-key PRIVATE_KEY_FILE      prints the public key of an existing key file
//   tavrin-sign-update sign PRIVATE_KEY_FILE FILE        prints FILE's detached signature (base64): an archive's goes
//                                                        into its feed item, the feed's own into FEED.sig beside it
// The private key file is written with mode 0600 and never printed.

#include <sodium.h>

#include <QByteArray>
#include <QFile>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int usage() {
    std::fprintf(stderr, "usage: tavrin-sign-update generate-keys PRIVATE_KEY_FILE\n"
                         "       tavrin-sign-update public-key PRIVATE_KEY_FILE\n"
                         "       tavrin-sign-update sign PRIVATE_KEY_FILE FILE\n"
                         "Sign each archive for its feed item, then the finished feed into FEED.sig:\n"
                         "  tavrin-sign-update sign KEY appcast.xml > appcast.xml.sig\n");
    return 2;
}

QByteArray readSecretKey(const char* keyPath, bool& ok) {
    ok = false;
    QFile keyFile(QString::fromLocal8Bit(keyPath));
    if (!keyFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "tavrin-sign-update: cannot read %s\n", keyPath);
        return {};
    }
    const QByteArray secretKey = QByteArray::fromBase64(keyFile.readAll().trimmed());
    if (secretKey.size() != crypto_sign_SECRETKEYBYTES) {
        std::fprintf(stderr, "tavrin-sign-update: %s is not a signing key\n", keyPath);
        return {};
    }
    ok = true;
    return secretKey;
}

// For a key rotation: the release before the switch ships this key as TavrinUpdateSecondPublicKey.
int printPublicKey(const char* keyPath) {
    bool ok = false;
    const QByteArray secretKey = readSecretKey(keyPath, ok);
    if (!ok) {
        return 1;
    }
    unsigned char key[crypto_sign_PUBLICKEYBYTES];
    crypto_sign_ed25519_sk_to_pk(key, reinterpret_cast<const unsigned char*>(secretKey.constData()));
    std::printf("%s\n", QByteArray(reinterpret_cast<const char*>(key), sizeof key).toBase64().constData());
    return 0;
}

int generateKeys(const char* path) {
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(publicKey, secretKey);
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        std::fprintf(stderr, "tavrin-sign-update: cannot create %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    const QByteArray encoded = QByteArray(reinterpret_cast<const char*>(secretKey), sizeof secretKey).toBase64() + '\n';
    sodium_memzero(secretKey, sizeof secretKey);
    const bool written = ::write(fd, encoded.constData(), encoded.size()) == encoded.size();
    ::close(fd);
    if (!written) {
        std::fprintf(stderr, "tavrin-sign-update: cannot write %s\n", path);
        return 1;
    }
    std::printf("%s\n", QByteArray(reinterpret_cast<const char*>(publicKey), sizeof publicKey).toBase64().constData());
    return 0;
}

// The signature covers the file's exact bytes: a feed must not be touched (not even re-indented) after signing.
int sign(const char* keyPath, const char* archivePath) {
    bool ok = false;
    const QByteArray secretKey = readSecretKey(keyPath, ok);
    if (!ok) {
        return 1;
    }
    QFile archive(QString::fromLocal8Bit(archivePath));
    if (!archive.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "tavrin-sign-update: cannot read %s\n", archivePath);
        return 1;
    }
    const QByteArray data = archive.readAll();
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(data.constData()),
                         static_cast<unsigned long long>(data.size()),
                         reinterpret_cast<const unsigned char*>(secretKey.constData()));
    std::printf("%s\n", QByteArray(reinterpret_cast<const char*>(signature), sizeof signature).toBase64().constData());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (sodium_init() < 0) {
        std::fprintf(stderr, "tavrin-sign-update: libsodium could not start\n");
        return 1;
    }
    if (argc == 3 && std::strcmp(argv[1], "generate-keys") == 0) {
        return generateKeys(argv[2]);
    }
    if (argc == 3 && std::strcmp(argv[1], "public-key") == 0) {
        return printPublicKey(argv[2]);
    }
    if (argc == 4 && std::strcmp(argv[1], "sign") == 0) {
        return sign(argv[2], argv[3]);
    }
    return usage();
}
