// The closing overlay's window on a private Xvfb: it covers what is beneath it and lets every click through, so a
// close that stalls or an overlay left showing never blocks the screen.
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

#include <string>

namespace tavrin {
namespace {

// A plain window that counts the presses it gets.
class Desk final : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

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
