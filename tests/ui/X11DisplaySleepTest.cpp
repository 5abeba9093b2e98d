#include "platform/linux/X11DisplaySleep.h"
#include "XvfbServer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>

#include <chrono>

namespace tavrin {
namespace {

using namespace std::chrono_literals;

struct X11DisplaySleepTest : ::testing::Test {
    int argc = 1;
    char name[8] = "test";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
};

// Debian's Xvfb has no DPMS (the extension lives in the real server's hardware layer), so the display-off path
// itself is not reachable here; what is: a server without it fails the request with its reason, survives, and
// the process is not ended by Xlib's error handling.
TEST_F(X11DisplaySleepTest, AServerWithoutDpmsFailsTheRequestWithItsReason) {
    if (!testing::XvfbServer::executable()) {
        GTEST_SKIP() << "Xvfb is not installed";
    }
    testing::XvfbServer server;
    ASSERT_FALSE(server.display().empty()) << server.error();
    Display* probe = XOpenDisplay(server.display().c_str());
    ASSERT_NE(probe, nullptr);
    int eventBase = 0;
    int errorBase = 0;
    const bool hasDpms = DPMSQueryExtension(probe, &eventBase, &errorBase) != 0;
    XCloseDisplay(probe);
    if (hasDpms) {
        GTEST_SKIP() << "this Xvfb has DPMS";
    }

    EXPECT_FALSE(X11DisplaySleep::available(server.display()));
    X11DisplaySleep sleep(server.display());
    bool called = false;
    const DisplaySleepStart start = sleep.turnOff([&](const DisplaySleepEnd&) { called = true; });
    EXPECT_FALSE(start.started());
    EXPECT_EQ(start.error, "the X server has no DPMS");
    const auto until = std::chrono::steady_clock::now() + 200ms;
    while (std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_FALSE(called);
    // The server is still there for the next request.
    EXPECT_EQ(sleep.turnOff([](const DisplaySleepEnd&) {}).error, "the X server has no DPMS");
}

TEST_F(X11DisplaySleepTest, NoServerIsAStartFailureWithItsReason) {
    EXPECT_FALSE(X11DisplaySleep::available(":65000"));
    X11DisplaySleep sleep(":65000");
    bool called = false;
    const DisplaySleepStart start = sleep.turnOff([&](const DisplaySleepEnd&) { called = true; });
    EXPECT_FALSE(start.started());
    EXPECT_EQ(start.error, "cannot open the X display :65000");
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

} // namespace
} // namespace tavrin
