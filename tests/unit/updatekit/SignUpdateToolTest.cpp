#include "UpdateKit/trust/SignatureVerifier.h"
#include "fakes/TempDir.h"
#include "fakes/TestDirectories.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdlib>

namespace updatekit {
namespace {

struct ToolRun {
    int code = -1;
    QString out;
};

ToolRun signTool(const QStringList& args) {
    QProcess tool;
    tool.start(QString::fromStdString((tavrin::testing::buildDirectory() / "bin/tavrin-sign-update").string()), args);
    if (!tool.waitForFinished(30000)) {
        return {};
    }
    return {tool.exitCode(), QString::fromLatin1(tool.readAllStandardOutput()).trimmed()};
}

// The release side and the application's check agree: what the tool signs with a key, the key it prints accepts,
// byte for byte; a rotated-in key is printed from its file for the release that ships both.
TEST(SignUpdateTool, SignsAFeedSoThatTheKeyItPrintsAcceptsExactlyThoseBytes) {
    tavrin::testing::TempDir dir("updatekit");
    const QString key = QString::fromStdString((dir / "signing.key").string());
    const QString feedPath = QString::fromStdString((dir / "appcast.xml").string());
    const QByteArray feed = "<rss><channel><item><version>45</version></item></channel></rss>\n";
    {
        QFile file(feedPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(feed);
    }
    const ToolRun generated = signTool({"generate-keys", key});
    ASSERT_EQ(generated.code, 0);
    EXPECT_EQ(signTool({"public-key", key}).out, generated.out);
    const ToolRun signature = signTool({"sign", key, feedPath});
    ASSERT_EQ(signature.code, 0);
    EXPECT_TRUE(SignatureVerifier::verify(feed, signature.out, {generated.out}, SignatureVerifier::Subject::feed).ok);
    EXPECT_FALSE(
        SignatureVerifier::verify(feed + " ", signature.out, {generated.out}, SignatureVerifier::Subject::feed).ok);
    // An existing key file is never overwritten.
    EXPECT_NE(signTool({"generate-keys", key}).code, 0);
    EXPECT_EQ(signTool({"public-key", key}).out, generated.out);
}

} // namespace
} // namespace updatekit
