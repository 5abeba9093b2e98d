#include "UpdateKit/session/UpdateMachineryModule.h"
#include "fakes/TempDir.h"
#include "unit/updatekit/LoopbackHttpServer.h"
#include "unit/updatekit/UpdateFixtures.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

namespace updatekit {
namespace {

using testing::application;

// The module as the build puts it in the bundle, at the path the application asks for.
std::filesystem::path builtModule() {
    return std::filesystem::path(TAVRIN_TEST_BUILD_DIR) / "Tavrin.app" / UpdateMachineryModule::kBundlePath;
}

TEST(UpdateMachineryModule, TheBundlesModuleFetchesChecksAndUnpacks) {
    application();
    const MachineryResult loaded = UpdateMachineryModule::factory(builtModule())();
    ASSERT_TRUE(loaded.machinery) << loaded.error.toStdString();
    testing::LoopbackHttpServer server;
    server.serve(QStringLiteral("/feed"), "signed words");
    const std::unique_ptr<Fetcher> fetcher = loaded.machinery->makeFetcher();
    EXPECT_TRUE(fetcher->allows(server.url("/feed")));
    EXPECT_FALSE(fetcher->allows(QUrl(QStringLiteral("http://example.com/feed"))));
    std::optional<DownloadResult> got;
    fetcher->fetch(server.url("/feed"), {1024, 0, std::chrono::seconds(10)},
                   [&got](const DownloadResult& result) { got = result; });
    QDeadlineTimer deadline(10000);
    while (!got && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    ASSERT_TRUE(got);
    ASSERT_TRUE(got->ok()) << got->error.toStdString();
    EXPECT_EQ(got->data, "signed words");

    const testing::SigningKeys keys;
    const QStringList accepted{keys.publicKeyBase64()};
    EXPECT_TRUE(
        loaded.machinery->verify(got->data, keys.sign(got->data), accepted, SignatureVerifier::Subject::feed).ok);
    EXPECT_FALSE(
        loaded.machinery->verify(got->data + "!", keys.sign(got->data), accepted, SignatureVerifier::Subject::feed).ok);

    tavrin::testing::TempDir dir("updatekit");
    const std::filesystem::path archive = dir / "update.archive";
    std::ofstream(archive, std::ios::binary) << testing::makeTarXz(testing::bundleEntries("45", "1.3")).toStdString();
    std::filesystem::create_directory(dir / "unpacked");
    EXPECT_TRUE(loaded.machinery->extract(archive, dir / "unpacked").ok);
    EXPECT_EQ(testing::readText(dir / "unpacked" / "Tavrin.app" / "Contents" / "MacOS" / "Tavrin"),
              "#!/bin/sh\necho 1.3\n");
}

// Whatever stands where the module should, the answer is an error that names it, never a crash or a call into a
// module of another build.
TEST(UpdateMachineryModule, WhatCannotBeUsedIsRefusedWithTheReason) {
    tavrin::testing::TempDir dir("updatekit");
    const std::filesystem::path garbage = dir / "libTavrinUpdateKit.so";
    std::ofstream(garbage) << "not a library\n";
    struct Case {
        const char* name;
        std::filesystem::path module;
        std::string reason;
    };
    const Case cases[] = {
        {"relative", "Contents/PlugIns/libTavrinUpdateKit.so", "is not absolute"},
        {"missing", dir / "gone.so", "gone.so is missing"},
        {"a folder", dir.path(), "is missing"},
        {"not a library", garbage, "libTavrinUpdateKit.so could not be loaded: "},
        {"another build's", TAVRIN_TEST_FOREIGN_MODULE, "belongs to another build (key 0.0.0+another-build"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MachineryResult loaded = UpdateMachineryModule::load(c.module);
        EXPECT_FALSE(loaded.machinery);
        EXPECT_NE(loaded.error.toStdString().find(c.reason), std::string::npos) << loaded.error.toStdString();
    }
}

} // namespace
} // namespace updatekit
