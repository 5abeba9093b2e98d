// The real application's first-run walkthrough under a private Xvfb, read back from the X server: each step's window
// and the finale's popover under the simulated menu bar. The pictures go to tests/ui/screenshots in the build tree.

#include "AppProcessHarness.h"
#include "ui/PixelCount.h"
#include "ui/ScreenshotPath.h"
#include "ui/ShownWindowFrame.h"
#include "ui/XvfbServer.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tavrin {
namespace {

using namespace std::chrono_literals;

constexpr int kScreenWidth = 1280;
constexpr int kBarHeight = 24;
constexpr const char* kTitle = "Welcome to Tavrin";
// The status button at the bar's right edge and the popover below it.
const QRect kPopoverArea(kScreenWidth - 380, 0, 380, 110);

using ::tavrin::testing::countPixels;
using ::tavrin::testing::screenshotPath;

bool bright(const QColor& c) {
    return qGray(c.rgb()) > 110;
}
// The orb's accent tint, sRGB 62, 108, 224.
bool accentIcon(const QColor& c) {
    return std::abs(c.red() - 62) < 14 && std::abs(c.green() - 108) < 14 && std::abs(c.blue() - 224) < 14;
}
// The popover's dark body.
bool popoverBody(const QColor& c) {
    return std::abs(c.red() - 40) < 8 && std::abs(c.green() - 43) < 8 && std::abs(c.blue() - 51) < 8;
}

class OnboardingScreenshotTest : public ::testing::Test {
protected:
    std::unique_ptr<testing::XvfbServer> server;
    testing::TestWorld world;
    std::unique_ptr<testing::ChildProcess> app;

    void SetUp() override {
        if (!testing::XvfbServer::executable() || testing::runCommand("command -v import").code != 0) {
            GTEST_SKIP() << "Xvfb or import is not installed (Debian packages xvfb, imagemagick): no pictures taken";
        }
        server = std::make_unique<testing::XvfbServer>();
        ASSERT_FALSE(server->display().empty()) << server->error();
        // A first launch: the walkthrough stands in front.
        app = std::make_unique<testing::ChildProcess>(
            testing::tavrinExecutable(), std::vector<std::string>{},
            world.environment({"QT_QPA_PLATFORM=xcb", "DISPLAY=" + server->display()}), world.root() / "tavrin.out");
        ASSERT_EQ(world.sim({"wait-app"}).code, 0);
        ASSERT_TRUE(testing::waitUntil([&] { return !windowFrame().isEmpty(); }, 10s));
    }

    // The walkthrough window's frame on the screen, empty while it is not shown.
    QRect windowFrame() const { return testing::shownWindowFrame(world, kTitle); }
    // One Return, at once, and the dots stand on the step: a lost press fails.
    bool returnTo(int index) const {
        const std::string target = "dots\t4\tactive " + std::to_string(index) + "\n";
        world.sim({"ui", "key", "return"});
        return testing::waitUntil(
            [&] {
                return world.sim({"ui", "tree", kTitle}).out.find(target) != std::string::npos;
            },
            10s);
    }
    // The X server's screen once it shows what ready() expects and the steady areas are as in the capture before
    // (null when it never did), and the area saved.
    QImage picture(const std::string& name, const QRect& area, const std::function<bool(const QImage&)>& ready,
                   const std::vector<QRect>& steady = {}) {
        const std::filesystem::path full = world.root() / "screen.png";
        const std::string capture = "import -display " + server->display() + " -window root '" + full.string() + "'";
        QImage screen;
        QImage before;
        const auto unchanged = [&] {
            return std::all_of(steady.begin(), steady.end(),
                               [&](const QRect& r) { return !before.isNull() && before.copy(r) == screen.copy(r); });
        };
        const bool shown = testing::waitUntil(
            [&] {
                before = screen;
                return testing::runCommand(capture).code == 0 && screen.load(QString::fromStdString(full.string())) &&
                       ready(screen) && unchanged();
            },
            10s);
        EXPECT_TRUE(shown) << name << " never looked as expected";
        EXPECT_TRUE(screen.copy(area).save(QString::fromStdString(screenshotPath(name).string())));
        return shown ? screen : QImage();
    }
};

TEST_F(OnboardingScreenshotTest, EachStepAndTheFinalePopoverUnderTheMenuBar) {
    const char* files[] = {"onboarding-xvfb-welcome.png", "onboarding-xvfb-how-it-works.png",
                           "onboarding-xvfb-screen-dark.png", "onboarding-xvfb-finale.png"};
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            ASSERT_TRUE(returnTo(i)) << files[i];
        }
        const QRect frame = windowFrame();
        ASSERT_EQ(frame.size(), QSize(400, 480));
        const QRect page(frame.topLeft(), QSize(400, 392));
        const QRect heading(frame.topLeft(), QSize(400, 100));
        const QRect bar(frame.x(), frame.y() + 392, 400, 88);
        // Drawn in full once its fade is over: text on the page, the button's title and the active dot in the bar,
        // with the heading and the bar (which only the fade and the dots' slide change) standing still.
        picture(files[i], frame,
                [&](const QImage& s) { return countPixels(s, page, bright) > 400 && countPixels(s, bar, bright) > 60; },
                {heading, bar});
    }

    // The finale's popover hangs under the icon, its body dark, the orb in the accent.
    const QRect below(kPopoverArea.x(), kBarHeight, kPopoverArea.width(), kPopoverArea.height() - kBarHeight);
    const QImage screen = picture("onboarding-xvfb-finale-popover.png", kPopoverArea, [&](const QImage& s) {
        return countPixels(s, below, popoverBody) > 4000 && countPixels(s, below, accentIcon) > 60 &&
               countPixels(s, below, bright) > 150;
    });
    ASSERT_FALSE(screen.isNull());
    // The arrow's tip touches the bar's bottom edge under the button, which stays right of the popover's middle.
    int tipX = -1;
    for (int x = kPopoverArea.left(); x < kScreenWidth && tipX < 0; ++x) {
        if (popoverBody(screen.pixelColor(x, kBarHeight + 2))) {
            tipX = x;
        }
    }
    EXPECT_GT(tipX, kScreenWidth - 60) << "the arrow points at the icon at the bar's right end";
}

} // namespace
} // namespace tavrin
