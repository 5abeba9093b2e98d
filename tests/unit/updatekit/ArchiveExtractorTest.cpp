#include "UpdateKit/install/ArchiveExtractor.h"
#include "fakes/TempDir.h"
#include "unit/updatekit/UpdateFixtures.h"

#include <QFile>

#include <gtest/gtest.h>

namespace updatekit {
namespace {

using testing::TarEntry;
using Kind = TarEntry::Kind;

std::filesystem::path writeArchive(const tavrin::testing::TempDir& dir, const QByteArray& bytes) {
    const auto path = dir / "update.tar.xz";
    QFile file(QString::fromStdString(path.string()));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

TEST(ArchiveExtractor, UnpacksABundleWithItsModesAndInnerLinks) {
    tavrin::testing::TempDir dir("updatekit");
    auto entries = testing::bundleEntries("45", "1.3");
    entries.push_back({Kind::symlink, "Tavrin.app/Contents/MacOS/tavrin-link", "Tavrin"});
    entries.push_back({Kind::symlink, "Tavrin.app/Contents/Resources", "../Contents/MacOS"});
    const auto destination = dir / "out";
    std::filesystem::create_directory(destination);
    const ExtractResult result = ArchiveExtractor::extract(writeArchive(dir, testing::makeTarXz(entries)), destination);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    const auto executable = destination / "Tavrin.app/Contents/MacOS/Tavrin";
    EXPECT_EQ(testing::readText(executable), "#!/bin/sh\necho 1.3\n");
    EXPECT_NE(std::filesystem::status(executable).permissions() & std::filesystem::perms::owner_exec,
              std::filesystem::perms::none);
    EXPECT_TRUE(std::filesystem::is_symlink(destination / "Tavrin.app/Contents/MacOS/tavrin-link"));
}

TEST(ArchiveExtractor, RefusesEveryEntryThatLeavesTheStagingFolder) {
    struct Case {
        const char* name;
        TarEntry entry;
        const char* errorContains;
    };
    const Case cases[] = {
        {"dot-dot", {Kind::file, "Tavrin.app/../../escaped", "x"}, "outside"},
        {"leading dot-dot", {Kind::file, "../escaped", "x"}, "outside"},
        {"absolute", {Kind::file, "/tmp/escaped", "x"}, "outside"},
        {"absolute link", {Kind::symlink, "Tavrin.app/evil", "/etc/passwd"}, "link"},
        {"link up and out", {Kind::symlink, "Tavrin.app/evil", "../../outside"}, "link"},
        {"hard link", {Kind::hardlink, "Tavrin.app/hard", "/etc/passwd"}, "hard link"},
    };
    for (const Case& c : cases) {
        tavrin::testing::TempDir dir("updatekit");
        auto entries = testing::bundleEntries("45", "1.3");
        entries.push_back(c.entry);
        const auto destination = dir / "stage" / "out";
        std::filesystem::create_directories(destination);
        const ExtractResult result =
            ArchiveExtractor::extract(writeArchive(dir, testing::makeTarXz(entries)), destination);
        EXPECT_FALSE(result.ok) << c.name;
        EXPECT_TRUE(result.error.contains(QLatin1String(c.errorContains)))
            << c.name << ": " << result.error.toStdString();
        EXPECT_FALSE(std::filesystem::exists(dir / "escaped")) << c.name;
        EXPECT_FALSE(std::filesystem::exists(dir / "stage" / "escaped")) << c.name;
        EXPECT_FALSE(std::filesystem::exists(dir / "stage" / "outside")) << c.name;
    }
}

TEST(ArchiveExtractor, ATruncatedOrForeignFileIsAnErrorNotACrash) {
    tavrin::testing::TempDir dir("updatekit");
    const QByteArray archive = testing::makeTarXz(testing::bundleEntries("45", "1.3"));
    for (const QByteArray& bytes : {archive.left(archive.size() / 2), QByteArray("plain text, not an archive")}) {
        const auto destination = dir / ("out" + std::to_string(bytes.size()));
        std::filesystem::create_directory(destination);
        EXPECT_FALSE(ArchiveExtractor::extract(writeArchive(dir, bytes), destination).ok);
    }
}

TEST(ArchiveExtractor, AChainOfLinksThatEscapesTogetherIsRefusedInEitherOrder) {
    for (const bool dependentFirst : {false, true}) {
        SCOPED_TRACE(dependentFirst ? "the escaping link first" : "the link it passes through first");
        tavrin::testing::TempDir dir("updatekit");
        auto entries = testing::bundleEntries("45", "1.3");
        for (TarEntry& e : testing::escapingLinkChain(dependentFirst)) {
            entries.push_back(std::move(e));
        }
        const auto destination = dir / "out";
        std::filesystem::create_directory(destination);
        const ExtractResult result =
            ArchiveExtractor::extract(writeArchive(dir, testing::makeTarXz(entries)), destination);
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.error.contains(QLatin1String("link that points outside"))) << result.error.toStdString();
    }
}

TEST(ArchiveExtractor, ModesKeepNoWriteAccessForGroupOrOthers) {
    tavrin::testing::TempDir dir("updatekit");
    auto entries = testing::bundleEntries("45", "1.3");
    entries.push_back({Kind::file, "Tavrin.app/Contents/open-to-all", "x", 0777});
    const auto destination = dir / "out";
    std::filesystem::create_directory(destination);
    ASSERT_TRUE(ArchiveExtractor::extract(writeArchive(dir, testing::makeTarXz(entries)), destination).ok);
    using std::filesystem::perms;
    const perms mode = std::filesystem::status(destination / "Tavrin.app/Contents/open-to-all").permissions();
    EXPECT_EQ(mode & (perms::group_write | perms::others_write), perms::none);
    EXPECT_NE(mode & perms::owner_exec, perms::none) << "the rest of the mode is kept";
}

} // namespace
} // namespace updatekit
