#include "AppProcessHarness.h"
#include "ui/ScreenshotPath.h"
#include "ui/ShownWindowFrame.h"
#include "ui/XvfbServer.h"
#include "unit/sim/SimTestDir.h"

#include "platform/sim/SimPlatform.h"

#include "Tavrin/power/SleepInterruptionMonitor.h"
#include "Tavrin/windows/AppWindowStyle.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {
namespace {

using namespace std::chrono_literals;

constexpr const char* kTitle = "Tavrin session interrupted";

// Screenshots go to the build tree, where a person can look at them after the run.
using ::tavrin::testing::screenshotPath;

// Pixels in rect whose brightness differs clearly from the rect's top-left pixel (the background behind text).
int inkPixels(const QImage& image, const QRect& rect) {
    const QRect r = rect.intersected(image.rect());
    if (r.isEmpty()) {
        return 0;
    }
    const int background = qGray(image.pixel(r.topLeft()));
    int ink = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            ink += std::abs(qGray(image.pixel(x, y)) - background) > 64 ? 1 : 0;
        }
    }
    return ink;
}

// The integer after a label in xwininfo's report ("  Width: 442"), if the label is there.
std::optional<int> xwininfoNumber(const std::string& report, const std::string& label) {
    const std::size_t at = report.find(label);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    try {
        return std::stoi(report.substr(at + label.size()));
    } catch (...) {
        return std::nullopt;
    }
}

int distinctColours(const QImage& image, const QRect& rect) {
    QSet<QRgb> colours;
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            colours.insert(image.pixel(x, y));
        }
    }
    return static_cast<int>(colours.size());
}

// Every pixel outside the rects has one colour (the bare root window).
bool uniformOutside(const QImage& image, const std::vector<QRect>& rects) {
    const QRgb background = image.pixel(0, image.height() - 1);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const bool inside =
                std::any_of(rects.begin(), rects.end(), [&](const QRect& r) { return r.contains(x, y); });
            if (!inside && image.pixel(x, y) != background) {
                return false;
            }
        }
    }
    return true;
}

#define SKIP_WITHOUT_XVFB()                                                                                            \
    if (!testing::XvfbServer::executable()) {                                                                          \
        GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb): no screenshot taken";                            \
    }

// The alert as the simulated MacBook shows it, drawn by a real X server and read back from it.
class AlertScreenshotTest : public ::testing::Test {
protected:
    std::unique_ptr<testing::XvfbServer> server;
    int argc = 1;
    char name[8] = "test";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> app;
    testing::SimTestDir dir;

    void SetUp() override {
        SKIP_WITHOUT_XVFB();
        server = std::make_unique<testing::XvfbServer>();
        ASSERT_FALSE(server->display().empty()) << server->error();
        ::setenv("DISPLAY", server->display().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        app = std::make_unique<QApplication>(argc, argv);
    }
};

TEST_F(AlertScreenshotTest, AlertIsDrawnWithItsTextsOnScreen) {
    // In the application's look, as it ships.
    PlatformResult created =
        createSimPlatform(dir.state(), SimPlatformOptions{.styleWindow = AppWindowStyle::applyDarkPalette,
                                                          .placeWindow = AppWindowStyle::centerOnPrimaryScreen});
    ASSERT_TRUE(created.platform) << created.error;
    created.platform->alerts->showAlert(SleepInterruptionMonitor::sessionInterruptedAlert(), nullptr);
    QMessageBox* box = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* b = qobject_cast<QMessageBox*>(w); b != nullptr && b->isVisible()) {
            box = b;
        }
    }
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box->windowHandle()));

    // Exposed is not yet painted: read the window back until the server holds its pixels.
    QImage shot;
    const QRect body = box->rect().adjusted(0, 0, 0, -box->height() / 3);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            shot = box->screen()->grabWindow(box->winId()).toImage();
            return distinctColours(shot, body) > 8;
        },
        5000))
        << "the alert was not painted";
    ASSERT_TRUE(shot.save(QString::fromStdString(screenshotPath("alert.png").string())));

    EXPECT_EQ(shot.size(), box->size() * box->devicePixelRatio());
    EXPECT_GE(box->width(), 300);
    EXPECT_LE(box->width(), 900);
    EXPECT_GE(box->height(), 100);
    EXPECT_LE(box->height(), 500);
    EXPECT_TRUE(box->screen()->geometry().contains(box->frameGeometry())) << "the alert is on the screen";

    // Each text is in the widget tree, inside the window, and drawn: its area holds ink.
    const auto labels = box->findChildren<QLabel*>();
    const auto textLabel = [&](const QString& text) -> QLabel* {
        for (QLabel* l : labels) {
            if (l->isVisible() && l->text() == text) {
                return l;
            }
        }
        return nullptr;
    };
    for (const QString& text :
         {QString(kTitle),
          QString::fromStdString(SleepInterruptionMonitor::sessionInterruptedAlert().informativeText)}) {
        QLabel* label = textLabel(text);
        ASSERT_NE(label, nullptr) << text.toStdString();
        const QRect area(label->mapTo(box, QPoint(0, 0)), label->size());
        EXPECT_TRUE(box->rect().contains(area)) << text.toStdString();
        EXPECT_GT(inkPixels(shot, area), 40) << text.toStdString();
    }
    EXPECT_TRUE(textLabel(kTitle)->font().bold()) << "the title stands out from the text, as in a system alert";
    ASSERT_EQ(box->buttons().size(), 1);
    QAbstractButton* ok = box->buttons().front();
    EXPECT_TRUE(box->rect().contains(QRect(ok->mapTo(box, QPoint(0, 0)), ok->size())));
}

// The real application on the simulated MacBook under Xvfb: an outside software sleep while armed, then the
// screens wake; the whole screen is captured as a person would see it.
TEST(ApplicationAlertScreenshotTest, OutsideSleepAlertAppearsOnTheDesktop) {
    SKIP_WITHOUT_XVFB();
    if (testing::runCommand("command -v import").code != 0) {
        GTEST_SKIP() << "import is not installed (Debian package imagemagick): no screenshot taken";
    }
    testing::XvfbServer server;
    ASSERT_FALSE(server.display().empty()) << server.error();
    testing::TestWorld world;
    world.skipOnboarding();
    const auto sim = [&](const std::vector<std::string>& args) { ASSERT_EQ(world.sim(args).code, 0) << args.front(); };
    testing::ChildProcess application(testing::tavrinExecutable(), {},
                                      world.environment({"QT_QPA_PLATFORM=xcb", "DISPLAY=" + server.display()}),
                                      world.root() / "tavrin.out");
    ASSERT_EQ(world.sim({"wait-app"}).code, 0);
    sim({"url", "tavrin://arm"});
    sim({"app", "4321", "org.example.Scheduler"});
    sim({"sleep", "--reason", "Software Sleep", "--pid", "4321"});
    sim({"screens-wake"});
    EXPECT_EQ(world.sim({"alerts"}).out, std::string(kTitle) + "\n");

    // The alert's own X window: mapped, with a sensible size, on the screen.
    const std::string info = "xwininfo -display " + server.display() + " -name '" + kTitle + "'";
    std::string window;
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            window = testing::runCommand(info).out;
            return window.find("Map State: IsViewable") != std::string::npos;
        },
        10s))
        << window;
    const std::optional<int> x = xwininfoNumber(window, "Absolute upper-left X:");
    const std::optional<int> y = xwininfoNumber(window, "Absolute upper-left Y:");
    const std::optional<int> width = xwininfoNumber(window, "Width:");
    const std::optional<int> height = xwininfoNumber(window, "Height:");
    ASSERT_TRUE(x && y && width && height) << window;
    const QRect frame(*x, *y, *width, *height);
    EXPECT_GE(frame.width(), 300);
    EXPECT_GE(frame.height(), 100);
    EXPECT_TRUE(QRect(0, 0, 1280, 800).contains(frame)) << frame.x() << "," << frame.y();

    const std::filesystem::path png = screenshotPath("sleep-interruption-alert.png");
    const std::string capture = "import -display " + server.display() + " -window root '" + png.string() + "'";
    QImage screen;
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            return testing::runCommand(capture).code == 0 && screen.load(QString::fromStdString(png.string())) &&
                   distinctColours(screen, frame) > 8;
        },
        10s))
        << "the alert was not painted on the screen";
    EXPECT_EQ(screen.size(), QSize(1280, 800));
    // The simulated MacBook's menu bar spans the top of the screen.
    EXPECT_TRUE(uniformOutside(screen, {frame, QRect(0, 0, 1280, 24)}))
        << "nothing but the menu bar and the alert is on the screen";

    // Dark and centred as the application's other windows are (the settings window is the measure), not in the
    // system's light palette where Qt would put a dialog of its own.
    int dark = 0;
    for (int y = frame.top(); y <= frame.bottom(); ++y) {
        for (int x = frame.left(); x <= frame.right(); ++x) {
            dark += QColor(screen.pixel(x, y)).lightness() < 64 ? 1 : 0;
        }
    }
    EXPECT_GT(dark, frame.width() * frame.height() * 3 / 4) << "the alert is not drawn dark";
    ASSERT_EQ(world.sim({"settings", "open"}).code, 0);
    const QRect settings = testing::shownWindowFrame(world, "Tavrin Settings");
    ASSERT_FALSE(settings.isEmpty());
    EXPECT_NEAR(frame.center().x(), settings.center().x(), 2);
    EXPECT_NEAR(frame.center().y(), settings.center().y(), 2);
}

} // namespace
} // namespace tavrin
