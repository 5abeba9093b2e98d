// The real application's first-run walkthrough under a private Xvfb with its clips playing, pictured through
// tavrin-sim as a person would see the window; the pictures go to tests/ui/screenshots in the build tree.

#include "AppProcessHarness.h"
#include "ui/ScreenshotPath.h"
#include "ui/XvfbServer.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>

namespace tavrin {
namespace {

using namespace std::chrono_literals;

const std::string kWindow = "Welcome to Tavrin";

using ::tavrin::testing::screenshotPath;

// The rows in which two pictures of the same size differ.
std::pair<int, int> changedRows(const QImage& a, const QImage& b) {
    int first = -1;
    int last = -1;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y)) {
                first = first < 0 ? y : first;
                last = y;
                break;
            }
        }
    }
    return {first, last};
}

class OnboardingClipScreenshotTest : public ::testing::Test {
protected:
    std::unique_ptr<testing::XvfbServer> server;
    testing::TestWorld world;
    std::unique_ptr<testing::ChildProcess> app;

    void SetUp() override {
        if (!testing::XvfbServer::executable()) {
            GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb): no pictures taken";
        }
        server = std::make_unique<testing::XvfbServer>();
        ASSERT_FALSE(server->display().empty()) << server->error();
        // A first launch: the walkthrough opens.
        app = std::make_unique<testing::ChildProcess>(
            testing::tavrinExecutable(), std::vector<std::string>{},
            world.environment({"QT_QPA_PLATFORM=xcb", "DISPLAY=" + server->display()}), world.root() / "tavrin.out");
        ASSERT_EQ(world.sim({"wait-app"}).code, 0);
        ASSERT_TRUE(testing::waitUntil(
            [&] {
                return world.sim({"ui", "windows"}).out.find(kWindow + "\tvisible 1") != std::string::npos;
            },
            15s));
    }

    void TearDown() override {
        if (HasFailure()) {
            std::ifstream out(world.root() / "tavrin.out");
            std::cerr << "the application's output:\n" << out.rdbuf();
        }
    }

    std::string tree() const { return world.sim({"ui", "tree", kWindow}).out; }
    bool treeShows(const std::string& line) const { return tree().find(line + "\n") != std::string::npos; }

    QImage picture(const std::string& file) const {
        const std::filesystem::path path = screenshotPath(file);
        EXPECT_EQ(world.sim({"ui", "screenshot", kWindow, path.string()}).code, 0) << file;
        return QImage(QString::fromStdString(path.string())).convertToFormat(QImage::Format_RGB32);
    }
    // A picture taken once the heading and the bar, which only the page's fade and the dots' slide change, stand as
    // in the picture before: the page is drawn in full.
    QImage settledPicture(const std::string& file) const {
        QImage before;
        QImage now;
        const auto same = [&](int top, int bottom) {
            return before.size() == now.size() &&
                   before.copy(0, top, now.width(), bottom - top) == now.copy(0, top, now.width(), bottom - top);
        };
        EXPECT_TRUE(testing::waitUntil(
            [&] {
                before = std::exchange(now, picture(file));
                return !now.isNull() && same(0, kHeadingBottom) && same(kBarTop, now.height());
            },
            10s))
            << file << " never stood still";
        return now;
    }

    static constexpr int kHeadingBottom = 100;
    static constexpr int kBarTop = 392;
};

TEST_F(OnboardingClipScreenshotTest, TheClipsPlayOnTheirStepsAndOnlyTheyMove) {
    ASSERT_EQ(world.sim({"ui", "press", "Continue"}).code, 0);
    ASSERT_TRUE(testing::waitUntil(
        [&] { return treeShows("video\ttavrin-option\tplaying") && treeShows("video\ttavrin-lidclose\tplaying"); },
        15s))
        << tree();
    // Past the page's fade, pictures until both clips have moved; the text and the bar have not.
    const QImage first = settledPicture("onboarding-how-it-works-playing.png");
    ASSERT_EQ(first.size(), QSize(400, 480));
    QImage second;
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            second = picture("onboarding-how-it-works-playing-later.png");
            const auto [top, bottom] = changedRows(first, second);
            return second.size() == first.size() && bottom - top > 150;
        },
        10s))
        << "both clips move";
    ASSERT_EQ(second.size(), first.size());
    const auto [top, bottom] = changedRows(first, second);
    EXPECT_GT(top, kHeadingBottom) << "the heading and subtitle stay put";
    EXPECT_LT(bottom, kBarTop) << "the bar stays put";

    ASSERT_EQ(world.sim({"ui", "press", "Continue"}).code, 0);
    ASSERT_TRUE(testing::waitUntil([&] { return treeShows("video\ttavrin-closed\tplaying"); }, 15s)) << tree();
    EXPECT_EQ(tree().find("tavrin-option"), std::string::npos) << "the how-it-works clips are off screen";
    const QImage dark = settledPicture("onboarding-screen-dark-playing.png");
    // The breathing glow under the closed laptop is the accent's deep blue.
    int blue = 0;
    for (int y = 90; y < 300; ++y) {
        for (int x = 50; x < 350; ++x) {
            const QRgb p = dark.pixel(x, y);
            blue += qBlue(p) > qRed(p) + 30 && qBlue(p) > 80;
        }
    }
    EXPECT_GT(blue, 200);

    // Back on the previous step its clips run again.
    ASSERT_EQ(world.sim({"ui", "press", "Back"}).code, 0);
    ASSERT_TRUE(testing::waitUntil([&] { return treeShows("video\ttavrin-option\tplaying"); }, 15s)) << tree();
}

} // namespace
} // namespace tavrin
