#include "AppProcessHarness.h"
#include "ui/PixelCount.h"
#include "ui/ScreenshotPath.h"
#include "ui/XvfbServer.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace tavrin {
namespace {

using namespace std::chrono_literals;

constexpr int kScreenWidth = 1280;
constexpr int kBarHeight = 24;
// The status button sits at the bar's right edge; the menus open below it.
const QRect kIconArea(kScreenWidth - 60, 0, 60, kBarHeight);
const QRect kMenuArea(kScreenWidth - 260, kBarHeight, 260, 200);

using ::tavrin::testing::countPixels;
using ::tavrin::testing::screenshotPath;

// The armed tint, sRGB 62, 108, 224, and the halo's dark and light shades.
bool accentBlue(const QColor& c) {
    return std::abs(c.red() - 62) < 12 && std::abs(c.green() - 108) < 12 && std::abs(c.blue() - 224) < 12;
}
bool dark(const QColor& c) {
    return qGray(c.rgb()) < 90 && !accentBlue(c);
}
bool light(const QColor& c) {
    return qGray(c.rgb()) > 180 && !accentBlue(c);
}
// The highlighted row's background.
bool highlight(const QColor& c) {
    return std::abs(c.red() - 10) < 20 && std::abs(c.green() - 100) < 20 && std::abs(c.blue() - 230) < 20;
}
// A disabled row's text on the light menu.
bool dimmed(const QColor& c) {
    return std::abs(c.red() - 160) < 30 && std::abs(c.green() - 160) < 30 && std::abs(c.blue() - 160) < 30;
}
bool white(const QColor& c) {
    return c.red() > 235 && c.green() > 235 && c.blue() > 235;
}

#define SKIP_WITHOUT_XVFB_AND_IMPORT()                                                                                 \
    if (!testing::XvfbServer::executable() || testing::runCommand("command -v import").code != 0) {                    \
        GTEST_SKIP() << "Xvfb or import is not installed (Debian packages xvfb, imagemagick): no pictures taken";      \
    }

// The real application under Xvfb: its icon on the simulated MacBook's menu bar and its menus, read back from the
// X server as a person would see them.
class MenuBarScreenshotTest : public ::testing::Test {
protected:
    std::unique_ptr<testing::XvfbServer> server;
    testing::TestWorld world;
    std::unique_ptr<testing::ChildProcess> app;

    void SetUp() override {
        SKIP_WITHOUT_XVFB_AND_IMPORT();
        server = std::make_unique<testing::XvfbServer>();
        ASSERT_FALSE(server->display().empty()) << server->error();
        app = std::make_unique<testing::ChildProcess>(
            testing::tavrinExecutable(), std::vector<std::string>{},
            world.environment({"QT_QPA_PLATFORM=xcb", "DISPLAY=" + server->display()}), world.root() / "tavrin.out");
        ASSERT_EQ(world.sim({"wait-app"}).code, 0);
        ASSERT_TRUE(
            testing::waitUntil([&] { return world.sim({"status"}).out.starts_with("image orb-inactive"); }, 10s));
    }

    void sim(const std::vector<std::string>& args) const { ASSERT_EQ(world.sim(args).code, 0) << args.front(); }

    // The X server's screen once it shows what ready() expects (null when it never did).
    QImage screenWhen(const std::function<bool(const QImage&)>& ready) {
        const std::filesystem::path full = world.root() / "screen.png";
        const std::string capture = "import -display " + server->display() + " -window root '" + full.string() + "'";
        QImage screen;
        const bool shown = testing::waitUntil(
            [&] {
                return testing::runCommand(capture).code == 0 && screen.load(QString::fromStdString(full.string())) &&
                       ready(screen);
            },
            10s);
        return shown ? screen : QImage();
    }
    // The same, with the area saved as the picture.
    QImage picture(const std::string& name, const QRect& area, const std::function<bool(const QImage&)>& ready) {
        QImage screen = screenWhen(ready);
        EXPECT_FALSE(screen.isNull()) << name << " never looked as expected";
        EXPECT_TRUE(screen.copy(area).save(QString::fromStdString(screenshotPath(name).string())));
        return screen;
    }
};

TEST_F(MenuBarScreenshotTest, TheIconShowsEachStateOnLightAndDarkBars) {
    const QRect bar(0, 0, kScreenWidth, kBarHeight);
    // Disarmed: the orb as a template, in the bar's black text colour, no tint.
    picture("menubar-disarmed.png", bar, [](const QImage& s) {
        return countPixels(s, kIconArea, dark) > 20 && countPixels(s, kIconArea, accentBlue) == 0;
    });

    // Armed on the light bar: tinted blue with a dark halo around it.
    sim({"url", "tavrin://arm"});
    picture("menubar-armed-light.png", bar, [](const QImage& s) {
        return countPixels(s, kIconArea, accentBlue) > 20 && countPixels(s, kIconArea, dark) > 10;
    });

    // Armed on the dark bar: the halo turns light at once.
    sim({"appearance", "dark"});
    const QImage armedDark = picture("menubar-armed-dark.png", bar, [](const QImage& s) {
        return countPixels(s, kIconArea, accentBlue) > 20 && countPixels(s, kIconArea, light) > 10;
    });
    EXPECT_LT(qGray(armedDark.pixel(10, 10)), 60) << "the bar itself is dark";

    // A clear that cannot be confirmed: the warning triangle as a template, no tint.
    sim({"appearance", "light"});
    sim({"fail", "clear", "1000"});
    sim({"url", "tavrin://disarm"});
    ASSERT_TRUE(world.sim({"status"}).out.starts_with("image warning"));
    picture("menubar-restore-pending.png", bar, [](const QImage& s) {
        return countPixels(s, kIconArea, accentBlue) == 0 && countPixels(s, kIconArea, dark) > 20;
    });
}

TEST_F(MenuBarScreenshotTest, EachMenuOpensUnderTheIconWithItsRowHighlighted) {
    const QRect area = kMenuArea.united(kIconArea);
    // Disarmed: the arm row highlighted, white on the highlight colour.
    sim({"click", "left"});
    sim({"menu", "highlight", "Arm for Next Close"});
    picture("menu-disarmed.png", area, [](const QImage& s) {
        return countPixels(s, kMenuArea, highlight) > 300 && countPixels(s, kMenuArea, white) > 20;
    });
    sim({"menu", "close"});

    // Armed: the armed row in the accent colour, then highlighted in the selected-text colour.
    sim({"url", "tavrin://arm"});
    sim({"click", "left"});
    picture("menu-armed.png", area, [](const QImage& s) {
        return countPixels(s, kMenuArea, accentBlue) > 20 && countPixels(s, kMenuArea, highlight) == 0;
    });
    sim({"menu", "highlight", "Armed for Next Close"});
    picture("menu-armed-highlighted.png", area, [](const QImage& s) {
        return countPixels(s, kMenuArea, highlight) > 300 && countPixels(s, kMenuArea, accentBlue) < 10;
    });
    sim({"menu", "highlight", "Settings…"});
    picture("menu-armed-settings-highlighted.png", area, [](const QImage& s) {
        return countPixels(s, kMenuArea, highlight) > 300 && countPixels(s, kMenuArea, accentBlue) > 20;
    });
    sim({"menu", "close"});

    // Restore pending: the disabled warning row, then Retry Now highlighted.
    sim({"fail", "clear", "1000"});
    sim({"url", "tavrin://disarm"});
    sim({"click", "left"});
    sim({"menu", "highlight", "Retry Now"});
    picture("menu-restore-pending.png", area, [](const QImage& s) {
        return countPixels(s, kMenuArea, highlight) > 300 && countPixels(s, kMenuArea, white) > 20;
    });
    sim({"menu", "close"});
}

// Armed by leases: under the armed row, one dimmed row per lease says what holds the arm; the tooltip says it too.
TEST_F(MenuBarScreenshotTest, WhileLeasesHoldTheMenuSaysWhatHoldsTheArm) {
    const QRect area = kMenuArea.united(kIconArea);
    sim({"click", "left"});
    ASSERT_EQ(world.sim({"menu", "select", "Arm for 1 Hour"}).code, 0);
    testing::ChildProcess task("/bin/sleep", {"60"}, world.environment(), world.root() / "task.out");
    sim({"lease", "pid", std::to_string(task.pid())});
    EXPECT_NE(world.sim({"status"}).out.find("tooltip Tavrin armed for 1:00 more and while sleep runs\n"),
              std::string::npos);
    sim({"click", "left"});
    EXPECT_NE(world.sim({"status"})
                  .out.find("row Armed for Next Close\tenabled 1\nrow Armed for 1:00 more\tenabled "
                            "0\nrow Armed while sleep runs\tenabled 0\nrow -\n"),
              std::string::npos)
        << world.sim({"status"}).out;
    // The two rows under the armed one are dimmed text only: no row of dark text there, as a plain arm's menu has.
    const QRect leaseRows(kScreenWidth - 200, kBarHeight + 22, 170, 44);
    picture("menu-leased.png", area, [&](const QImage& s) {
        return countPixels(s, kMenuArea, accentBlue) > 20 && countPixels(s, leaseRows, dimmed) > 60 &&
               countPixels(s, leaseRows, dark) == 0;
    });
    sim({"menu", "close"});
}

// Clicks of the X server's own pointer, as a person makes them, on the button at the bar's right edge.
TEST_F(MenuBarScreenshotTest, RealPointerClicksOnTheIconToggleAndOpenTheMenu) {
    if (testing::runCommand("command -v xdotool").code != 0) {
        GTEST_SKIP() << "xdotool is not installed (Debian package xdotool): no real clicks";
    }
    const std::string x = "DISPLAY=" + server->display() + " xdotool ";
    // The button's centre: 8 points in from the right edge, the padded 21-point orb plus 4 on each side.
    const std::string onIcon = x + "mousemove " + std::to_string(kScreenWidth - 8 - 14) + " 12 ";
    // The bar is mapped and drawn before the pointer goes there.
    ASSERT_FALSE(screenWhen([](const QImage& s) { return countPixels(s, kIconArea, dark) > 20; }).isNull());
    const auto overrideIs = [&](const char* value) {
        return testing::waitUntil([&] { return world.simValue({"get", "override"}) == value; }, 5s);
    };

    ASSERT_EQ(testing::runCommand(onIcon + "click 3").code, 0);
    EXPECT_TRUE(overrideIs("1")) << "a right-click arms";
    ASSERT_EQ(testing::runCommand(x + "keydown ctrl " + onIcon.substr(x.size()) + "click 1 keyup ctrl").code, 0);
    EXPECT_TRUE(overrideIs("0")) << "a Control-click is a right-click";
    EXPECT_EQ(world.count("status: menu (native mouse-down, active=true, window=false)"), 0);

    ASSERT_EQ(testing::runCommand(onIcon + "click 1").code, 0);
    EXPECT_TRUE(
        testing::waitUntil([&] { return world.sim({"status"}).out.find("menu open\n") != std::string::npos; }, 5s));
    ASSERT_EQ(testing::runCommand(x + "key Down Return").code, 0);
    EXPECT_TRUE(overrideIs("1")) << "the first row, chosen with the keyboard, arms";
    EXPECT_NE(world.sim({"status"}).out.find("menu closed\n"), std::string::npos);
}

// Control-Q from the X server's own keyboard while the menu is open: the key is matched, not the control character
// it types.
TEST_F(MenuBarScreenshotTest, TheQuitKeyOfTheOpenMenuQuitsCleanly) {
    if (testing::runCommand("command -v xdotool").code != 0) {
        GTEST_SKIP() << "xdotool is not installed (Debian package xdotool): no real keys";
    }
    sim({"url", "tavrin://arm"});
    sim({"click", "left"});
    ASSERT_TRUE(
        testing::waitUntil([&] { return world.sim({"status"}).out.find("menu open\n") != std::string::npos; }, 5s));
    ASSERT_EQ(testing::runCommand("DISPLAY=" + server->display() + " xdotool key ctrl+q").code, 0);
    EXPECT_TRUE(testing::waitUntil([&] { return !app->running(); }, 10s)) << "Quit Tavrin ran";
    EXPECT_TRUE(world.waitForLog("clean exit"));
    EXPECT_EQ(world.simValue({"get", "override"}), "0");
}

} // namespace
} // namespace tavrin
