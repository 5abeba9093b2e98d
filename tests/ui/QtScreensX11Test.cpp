#include "XvfbServer.h"
#include "platform/linux/QtScreens.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

namespace tavrin {
namespace {

using namespace std::chrono_literals;

bool eventually(const QtScreens& screens, bool want) {
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < until) {
        if (screens.showsTranslucentWindows() == want) {
            return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// Whether a translucent window shows its clear parts as clear is whether a compositing manager holds the screen's
// _NET_WM_CM_S0 selection, asked afresh each time: one starting or ending on a running session is seen.
TEST(QtScreensX11Test, TranslucencyFollowsTheCompositingManager) {
    if (!testing::XvfbServer::executable() || testing::runCommand("command -v xcompmgr").code != 0) {
        GTEST_SKIP() << "Xvfb or xcompmgr is not installed";
    }
    testing::XvfbServer server;
    ASSERT_FALSE(server.display().empty()) << server.error();
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("DISPLAY", QByteArray::fromStdString(server.display()));
    int argc = 1;
    char name[8] = "test";
    char* argv[2] = {name, nullptr};
    QGuiApplication app(argc, argv);
    QtScreens screens;
    EXPECT_FALSE(screens.showsTranslucentWindows()) << "a bare X server composites nothing";

    const testing::CommandResult started =
        testing::runCommand("DISPLAY=" + server.display() + " xcompmgr >/dev/null 2>&1 & echo $!");
    const pid_t compositor = static_cast<pid_t>(std::stol(started.out));
    ASSERT_GT(compositor, 0);
    EXPECT_TRUE(eventually(screens, true));
    ::kill(compositor, SIGTERM);
    EXPECT_TRUE(eventually(screens, false));
}

} // namespace
} // namespace tavrin
