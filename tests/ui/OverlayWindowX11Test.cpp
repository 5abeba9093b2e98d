// The closing overlay's window on a private Xvfb: it covers what is beneath it and lets every click through, so a
// close that stalls or an overlay left showing never blocks the screen; under a window manager it stays above a
// window that is raised and activated after it.
#include "Tavrin/overlay/OverlayWindow.h"
#include "XvfbServer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdlib>

#include <csignal>
#include <string>
#include <vector>

#include <xcb/xcb.h>

namespace tavrin {
namespace {

// A plain window that counts the presses it gets.
class Desk final : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// The top-level windows in the X server's stacking order, bottom first.
std::vector<xcb_window_t> stacking(xcb_connection_t* connection, xcb_window_t root) {
    std::vector<xcb_window_t> windows;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
    if (tree != nullptr) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        windows.assign(children, children + xcb_query_tree_children_length(tree));
        std::free(tree);
    }
    return windows;
}

// The child of the root that holds a window: the window itself, or the frame a window manager put it in.
xcb_window_t topLevelOf(xcb_connection_t* connection, xcb_window_t window) {
    for (;;) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
        if (tree == nullptr) {
            return XCB_WINDOW_NONE;
        }
        const xcb_window_t parent = tree->parent;
        const xcb_window_t root = tree->root;
        std::free(tree);
        if (parent == root || parent == XCB_WINDOW_NONE) {
            return window;
        }
        window = parent;
    }
}

TEST(OverlayWindowX11, StaysAboveAWindowRaisedAndActivatedAfterIt) {
    if (!testing::XvfbServer::executable() || testing::runCommand("command -v openbox").code != 0 ||
        testing::runCommand("command -v xdotool").code != 0) {
        GTEST_SKIP() << "needs Xvfb, openbox and xdotool";
    }
    testing::XvfbServer server("1280x800");
    ASSERT_FALSE(server.display().empty()) << server.error();
    const std::string display = "DISPLAY=" + server.display();
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("DISPLAY", QByteArray::fromStdString(server.display()));
    int argc = 1;
    char name[8] = "test";
    char* argv[2] = {name, nullptr};
    QApplication app(argc, argv);
    auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr);
    xcb_connection_t* connection = x11->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;

    // The window manager runs until the server goes; it is stopped first all the same.
    const testing::CommandResult started = testing::runCommand(display + " openbox >/dev/null 2>&1 & echo $!");
    const pid_t windowManager = static_cast<pid_t>(std::stol(started.out));
    ASSERT_GT(windowManager, 0);
    struct Stop {
        pid_t pid;
        ~Stop() { ::kill(pid, SIGTERM); }
    } stop{windowManager};
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return testing::runCommand(display + " xprop -root _NET_SUPPORTING_WM_CHECK").out.find("window id") !=
                   std::string::npos;
        },
        15000))
        << "openbox did not take the screen";

    OverlayWindow overlay;
    ScreenInfo screen;
    screen.frame = {0, 0, 1280, 800};
    screen.builtIn = true;
    overlay.place(screen);
    overlay.view().jumpTo(1.0);
    overlay.show();
    const auto viewable = [&](xcb_window_t window) {
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
        const bool mapped = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        return mapped;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewable(static_cast<xcb_window_t>(overlay.winId())); }, 5000))
        << "the overlay is not on the screen";

    QWidget later;
    later.setWindowTitle("later");
    later.setGeometry(200, 200, 400, 300);
    later.show();
    const xcb_window_t laterId = static_cast<xcb_window_t>(later.winId());
    // Activated as a person's click would: the window manager raises it and names it the active window. A request
    // made before it manages the window is dropped, so it is asked again until it answers.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            testing::runCommand(display + " xdotool windowactivate " + std::to_string(laterId) + " 2>/dev/null");
            return testing::runCommand(display + " xdotool getactivewindow").out == std::to_string(laterId) + "\n";
        },
        10000))
        << "the window manager did not activate the later window";

    const std::vector<xcb_window_t> order = stacking(connection, root);
    const auto position = [&](xcb_window_t window) {
        return std::find(order.begin(), order.end(), topLevelOf(connection, window)) - order.begin();
    };
    const auto overlayAt = position(static_cast<xcb_window_t>(overlay.winId()));
    const auto laterAt = position(laterId);
    ASSERT_LT(laterAt, static_cast<long>(order.size()));
    ASSERT_LT(overlayAt, static_cast<long>(order.size()));
    EXPECT_GT(overlayAt, laterAt) << "the window raised after the overlay went above it";
}

TEST(OverlayWindowX11, CoversTheWindowBeneathAndLetsItsClicksThrough) {
    if (!testing::XvfbServer::executable() || testing::runCommand("command -v xdotool").code != 0) {
        GTEST_SKIP() << "needs Xvfb and xdotool";
    }
    testing::XvfbServer server("1280x800", true);
    ASSERT_FALSE(server.display().empty()) << server.error();
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("DISPLAY", QByteArray::fromStdString(server.display()));
    int argc = 1;
    char name[8] = "test";
    char* argv[2] = {name, nullptr};
    QApplication app(argc, argv);

    Desk desk;
    desk.setAutoFillBackground(true);
    desk.setPalette(QPalette(Qt::white));
    desk.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    desk.setGeometry(0, 0, 1280, 800);
    desk.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&desk));

    OverlayWindow overlay;
    ScreenInfo screen;
    screen.frame = {0, 0, 1280, 800};
    screen.builtIn = true;
    overlay.place(screen);
    overlay.view().jumpTo(1.0); // the whole screen under the sheet
    overlay.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&overlay));

    const auto screenPixel = [] {
        return QGuiApplication::primaryScreen()->grabWindow(0, 640, 400, 1, 1).toImage().pixelColor(0, 0);
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return screenPixel().lightness() < 40; }, 5000))
        << "the sheet does not cover the white window beneath";

    ASSERT_EQ(testing::runCommand("DISPLAY=" + server.display() + " xdotool mousemove 640 400 click 1").code, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return desk.presses == 1; }, 5000)) << "the click stopped at the overlay";
    EXPECT_NE(QGuiApplication::focusWindow(), overlay.windowHandle()) << "the overlay took the keyboard focus";
}

} // namespace
} // namespace tavrin
