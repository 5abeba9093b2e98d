#include "UpdateKit/install/BundleSwapper.h"
#include "fakes/TempDir.h"
#include "unit/updatekit/UpdateFixtures.h"

#include <gtest/gtest.h>

namespace updatekit {
namespace {

struct BundleSwapperTest : ::testing::Test {
    tavrin::testing::TempDir dir{"updatekit"};
    std::filesystem::path installed = dir / "Tavrin.app";
    std::filesystem::path staged = dir / "stage" / "Tavrin.app";

    void SetUp() override {
        testing::writeBundle(installed, "44", "1.2");
        testing::writeBundle(staged, "45", "1.3");
    }
    std::string installedVersionText() const { return testing::readText(installed / "Contents" / "MacOS" / "Tavrin"); }
    std::size_t entriesBesideTheBundle() const {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir.path()), {}));
    }
};

TEST_F(BundleSwapperTest, TheNewBundleTakesThePlaceAndTheOldOneIsGone) {
    const SwapResult result = BundleSwapper::swap(staged, installed);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(installedVersionText(), "#!/bin/sh\necho 1.3\n");
    EXPECT_FALSE(std::filesystem::exists(staged));
    EXPECT_EQ(entriesBesideTheBundle(), 2u); // Tavrin.app and the emptied stage folder
}

TEST_F(BundleSwapperTest, TheTwoRenameFallbackSwapsToo) {
    const SwapResult result = BundleSwapper::swap(staged, installed, [](const char*) { return true; });
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(installedVersionText(), "#!/bin/sh\necho 1.3\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "Tavrin.app.old"));
}

TEST_F(BundleSwapperTest, AFailureMidInstallLeavesTheOldBundleRunnableInPlace) {
    const SwapResult result = BundleSwapper::swap(staged, installed, [](const char*) { return false; });
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(installedVersionText(), "#!/bin/sh\necho 1.2\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "Tavrin.app.old"));
    EXPECT_TRUE(std::filesystem::exists(staged)) << "the staged copy is the caller's to remove";
}

TEST_F(BundleSwapperTest, AMissingStagedBundleChangesNothing) {
    std::filesystem::remove_all(staged);
    EXPECT_FALSE(BundleSwapper::swap(staged, installed).ok);
    EXPECT_EQ(installedVersionText(), "#!/bin/sh\necho 1.2\n");
}

} // namespace
} // namespace updatekit
