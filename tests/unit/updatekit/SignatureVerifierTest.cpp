#include "UpdateKit/trust/SignatureVerifier.h"
#include "unit/updatekit/UpdateFixtures.h"

#include <gtest/gtest.h>

namespace updatekit {
namespace {

using testing::SigningKeys;

TEST(SignatureVerifier, OnlyTheUntouchedArchiveSignedWithOurKeyPasses) {
    const SigningKeys ours;
    const SigningKeys theirs;
    const QByteArray archive = testing::makeTarXz(testing::bundleEntries("45", "1.3"));
    const QString signature = ours.sign(archive);
    QByteArray tampered = archive;
    tampered[tampered.size() / 2] = static_cast<char>(tampered[tampered.size() / 2] ^ 0x01);

    struct Case {
        const char* name;
        QByteArray data;
        QString signature;
        QString key;
        bool ok;
        const char* errorContains;
    };
    const Case cases[] = {
        {"good", archive, signature, ours.publicKeyBase64(), true, ""},
        {"bad signature", archive, theirs.sign(archive), ours.publicKeyBase64(), false, "does not match"},
        {"wrong key", archive, signature, theirs.publicKeyBase64(), false, "does not match"},
        {"truncated archive", archive.left(archive.size() - 10), signature, ours.publicKeyBase64(), false,
         "does not match"},
        {"altered byte", tampered, signature, ours.publicKeyBase64(), false, "does not match"},
        {"missing key", archive, signature, QString(), false, "no update public key"},
        {"malformed key", archive, signature, QStringLiteral("bm90IGEga2V5"), false, "malformed"},
        {"unsigned", archive, QString(), ours.publicKeyBase64(), false, "not signed"},
        {"garbage signature", archive, QStringLiteral("!!!*"), ours.publicKeyBase64(), false, "malformed"},
    };
    for (const Case& c : cases) {
        const VerifyResult result = SignatureVerifier::verify(c.data, c.signature, c.key);
        EXPECT_EQ(result.ok, c.ok) << c.name;
        EXPECT_TRUE(result.error.contains(QLatin1String(c.errorContains)))
            << c.name << ": " << result.error.toStdString();
    }
}

} // namespace
} // namespace updatekit
