// The real application's settings window on a private Xvfb, first bare and then under a window manager (openbox)
// that draws a title bar of its own: the band left for the Mac's transparent title bar goes, and the window still
// grows downwards with its top fixed. The picture goes to tests/ui/screenshots in the build tree.
#include "AppProcessHarness.h"
#include "ui/ScreenshotPath.h"
#include "ui/ShownWindowFrame.h"
#include "ui/XvfbServer.h"

#include <QRect>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace tavrin {
namespace {

using namespace std::chrono_literals;

constexpr const char* kTitle = "Tavrin Settings";

class SettingsWindowManagerTest : public ::testing::Test {
protected:
    std::unique_ptr<testing::XvfbServer> server;
    testing::TestWorld world;
    std::unique_ptr<testing::ChildProcess> app;
    std::unique_ptr<testing::ChildProcess> windowManager;

    void SetUp() override {
        if (!testing::XvfbServer::executable() || testing::runCommand("command -v openbox").code != 0) {
            GTEST_SKIP() << "Xvfb or openbox is not installed (Debian packages xvfb, openbox)";
        }
        server = std::make_unique<testing::XvfbServer>();
        ASSERT_FALSE(server->display().empty()) << server->error();
        world.skipOnboarding();
        app = std::make_unique<testing::ChildProcess>(
            testing::tavrinExecutable(), std::vector<std::string>{},
            world.environment({"QT_QPA_PLATFORM=xcb", "DISPLAY=" + server->display()}), world.root() / "tavrin.out");
        ASSERT_EQ(world.sim({"wait-app"}).code, 0);
    }

    // The y of the control's frame in the window, or -1.
    int controlTop(const std::string& role, const std::string& text) const {
        std::istringstream lines(world.sim({"ui", "tree", kTitle, "--frames"}).out);
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with(role + "\t" + text + "\t")) {
                std::istringstream frame(line.substr(line.rfind("frame ") + 6));
                int x = 0, y = -1;
                frame >> x >> y;
                return y;
            }
        }
        return -1;
    }
    // The window's frame on the screen ("X Y W H" of `ui windows`).
    QRect windowFrame() const { return testing::shownWindowFrame(world, kTitle); }
};

TEST_F(SettingsWindowManagerTest, ATitleBarOfTheWindowManagersOwnTakesTheBandsPlace) {
    ASSERT_EQ(world.sim({"settings", "open"}).code, 0);
    ASSERT_TRUE(testing::waitUntil([&] { return controlTop("tab", "Arming") == 40; }, 10s))
        << "bare: the band stays, the tabs 40 below the top";
    EXPECT_EQ(controlTop("label", "Arm with"), 92);
    const int bareHeight = windowFrame().height();

    windowManager = std::make_unique<testing::ChildProcess>("/bin/sh", std::vector<std::string>{"-c", "exec openbox"},
                                                            world.environment({"DISPLAY=" + server->display()}),
                                                            world.root() / "openbox.out");
    ASSERT_TRUE(testing::waitUntil([&] { return controlTop("tab", "Arming") == 12; }, 15s))
        << "under a title bar of the window manager's the tabs move up by the band";
    EXPECT_EQ(controlTop("label", "Arm with"), 64);
    // The frame, now with the window manager's title bar, is still shorter than the bare window: the band went.
    EXPECT_TRUE(testing::waitUntil([&] { return windowFrame().height() < bareHeight; }, 5s))
        << bareHeight << " then " << windowFrame().height();

    // Switching panes still grows and shrinks the window from its bottom.
    const QRect arming = windowFrame();
    ASSERT_EQ(world.sim({"ui", "press", "General"}).code, 0);
    ASSERT_TRUE(testing::waitUntil([&] { return windowFrame().height() != arming.height(); }, 5s));
    EXPECT_EQ(windowFrame().top(), arming.top());
    EXPECT_EQ(world.sim({"screen", testing::screenshotPath("settings-under-window-manager.png").string()}).code, 0);
}

} // namespace
} // namespace tavrin
