// The real application's tuning run under a private Xvfb: the walkthrough's window with the "Spacing" panel beside
// it, read back from the X server; the pictures go to tests/ui/screenshots in the build tree.

#include "AppProcessHarness.h"
#include "ui/PixelCount.h"
#include "ui/ScreenshotPath.h"
#include "ui/XvfbServer.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

namespace tavrin {
namespace {

using namespace std::chrono_literals;

using ::tavrin::testing::countPixels;
using ::tavrin::testing::screenshotPath;

// A window's frame on the screen, as `ui windows` gives it.
QRect windowFrame(const testing::TestWorld& world, const std::string& title) {
    std::istringstream lines(world.sim({"ui", "windows"}).out);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(title + "\t")) {
            std::istringstream frame(line.substr(line.rfind('\t') + 1));
            int x = 0, y = 0, w = 0, h = 0;
            frame >> x >> y >> w >> h;
            return QRect(x, y, w, h);
        }
    }
    return {};
}

bool darkMaterial(QRgb c) {
    return qGray(c) < 60;
}
bool bright(QRgb c) {
    return qGray(c) > 200;
}

// The first row with a bright (text) pixel in the area, -1 when none.
int firstBrightRow(const QImage& image, const QRect& area) {
    for (int y = area.top(); y <= area.bottom(); ++y) {
        if (countPixels(image, QRect(area.left(), y, area.width(), 1), bright) > 0) {
            return y;
        }
    }
    return -1;
}

TEST(TuningScreenshotTest, TheTuningWindowAndItsPanelAsDrawnAndASliderMovingThePage) {
    if (!testing::XvfbServer::executable() || testing::runCommand("command -v import").code != 0) {
        GTEST_SKIP() << "Xvfb or import is not installed (Debian packages xvfb, imagemagick): no pictures taken";
    }
    testing::XvfbServer server;
    ASSERT_FALSE(server.display().empty()) << server.error();
    testing::TestWorld world;
    const std::filesystem::path file = world.root() / "tuning.json";
    testing::ChildProcess app(testing::tavrinExecutable(), {},
                              world.environment({"QT_QPA_PLATFORM=xcb", "DISPLAY=" + server.display(), "TAVRIN_TUNE=1",
                                                 "TAVRIN_TUNE_FILE=" + file.string()}),
                              world.root() / "tavrin.out");
    ASSERT_EQ(world.sim({"wait-app"}).code, 0);
    // The panel 16 to the right of the tuning window, top edges aligned.
    const QRect window = windowFrame(world, "Tavrin Onboarding (tuning)");
    const QRect panel = windowFrame(world, "Spacing");
    ASSERT_EQ(window.size(), QSize(400, 480));
    ASSERT_EQ(panel.topLeft(), QPoint(window.right() + 1 + 16, window.top()));
    const QRect picture = window.united(panel).adjusted(-20, -20, 20, 20);

    const std::filesystem::path full = world.root() / "screen.png";
    const std::string capture = "import -display " + server.display() + " -window root '" + full.string() + "'";
    const auto screenWhen = [&](const std::function<bool(const QImage&)>& ready) {
        QImage screen;
        const bool shown = testing::waitUntil(
            [&] {
                return testing::runCommand(capture).code == 0 && screen.load(QString::fromStdString(full.string())) &&
                       ready(screen);
            },
            10s);
        return shown ? screen : QImage();
    };
    // The page's text and the panel's rows, each on the dark material of the application's windows.
    const QRect page(window.left(), window.top(), window.width(), 392);
    const QImage before = screenWhen(
        [&](const QImage& s) { return countPixels(s, page, bright) > 300 && countPixels(s, panel, bright) > 500; });
    ASSERT_FALSE(before.isNull()) << "the tuning windows never showed";
    EXPECT_TRUE(before.copy(picture).save(QString::fromStdString(screenshotPath("onboarding-tuning.png").string())));
    EXPECT_GT(countPixels(before, page, darkMaterial), page.width() * page.height() / 2);
    EXPECT_GT(countPixels(before, panel, darkMaterial), panel.width() * panel.height() * 3 / 4)
        << "the panel is not drawn dark";

    // The name and lede move up with the offset, at once.
    const int textTop = firstBrightRow(before, page);
    ASSERT_EQ(world.sim({"ui", "set", "Vertical offset", "-40"}).code, 0);
    const QImage after = screenWhen([&](const QImage& s) { return firstBrightRow(s, page) < textTop - 40; });
    ASSERT_FALSE(after.isNull()) << "the page did not move";
    EXPECT_TRUE(
        after.copy(picture).save(QString::fromStdString(screenshotPath("onboarding-tuning-moved.png").string())));
}

} // namespace
} // namespace tavrin
