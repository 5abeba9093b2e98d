#include "AppProcessHarness.h"
#include "ui/ScreenshotPath.h"
#include "ui/XvfbServer.h"

#include "UmbraKit/umbra/UmbraGeometry.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>

namespace tavrin {
namespace {

using namespace std::chrono_literals;

// The simulated MacBook's panel in points, with its 188 x 32 notch at the top centre.
constexpr int kPanelWidth = 1512;
constexpr int kPanelHeight = 982;
const QRectF kNotch(662, kPanelHeight - 32, 188, 32); // in the sheet's coordinates (y up)
// The most the lower edge sags below its corners, whatever the lid's speed.
constexpr int kMaxBow = 80;

using ::tavrin::testing::screenshotPath;

bool dark(QRgb c) {
    return std::max({qRed(c), qGreen(c), qBlue(c)}) < 40;
}

struct Layout {
    const char* name;    // tavrin-sim displays argument
    const char* xscreen; // the X server's screen: every display side by side
    int panelX;          // where the built-in panel starts
    // A compositing manager runs on the X server, as macOS always has one; without, the application is told so and
    // shapes its window to the sheet, and the X server's white desktop must show beside it.
    bool composited = true;
};

// What the sheet covers between two progress values, in the panel's pixels (y down): black where it is at both,
// clear where it is at neither, however fast the lid moved.
struct SheetSpan {
    umbra::UmbraGeometry least; // the smaller progress
    umbra::UmbraGeometry most;  // the larger
    int depthLeast() const { return static_cast<int>(std::floor(kPanelHeight - least.edgeY)); }
    int depthMost() const { return static_cast<int>(std::ceil(kPanelHeight - most.edgeY)); }
};

// Between two progress values as tavrin-sim overlay prints them, to three decimals.
SheetSpan spanBetween(double a, double b) {
    const umbra::UmbraParams params;
    const QSizeF size(kPanelWidth, kPanelHeight);
    return {umbra::computeUmbraGeometry(std::min(a, b) - 0.0005, size, kNotch, 0, params),
            umbra::computeUmbraGeometry(std::max(a, b) + 0.0005, size, kNotch, 0, params)};
}

// The real application under Xvfb on the simulated MacBook, closed with Option held: pictures of its overlay window
// as the application draws it (tavrin-sim screen) and, with a compositing manager on the X server as macOS always
// has, as the X server shows it.
class OverlayScreenshotTest : public ::testing::TestWithParam<Layout> {
protected:
    std::unique_ptr<testing::XvfbServer> server;
    std::unique_ptr<testing::ChildProcess> compositor;
    testing::TestWorld world;
    std::unique_ptr<testing::ChildProcess> app;
    bool xPictures = false;

    void SetUp() override {
        if (!testing::XvfbServer::executable()) {
            GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb): no pictures taken";
        }
        server = std::make_unique<testing::XvfbServer>(GetParam().xscreen, !GetParam().composited);
        ASSERT_FALSE(server->display().empty()) << server->error();
        const std::vector<std::string> env = world.environment({"QT_QPA_PLATFORM=xcb", "DISPLAY=" + server->display()});
        // Without a compositing manager X shows a translucent window's clear parts black; macOS always composites.
        xPictures = (!GetParam().composited || testing::runCommand("command -v xcompmgr").code == 0) &&
                    testing::runCommand("command -v import").code == 0;
        if (!GetParam().composited) {
            sim({"translucency", "off"});
        } else if (xPictures) {
            compositor = std::make_unique<testing::ChildProcess>(
                "/bin/sh", std::vector<std::string>{"-c", "exec xcompmgr"}, env, world.root() / "xcompmgr.out");
        }
        world.skipOnboarding();
        sim({"displays", GetParam().name});
        app = std::make_unique<testing::ChildProcess>(testing::tavrinExecutable(), std::vector<std::string>{}, env,
                                                      world.root() / "tavrin.out");
        ASSERT_EQ(world.sim({"wait-app"}).code, 0);
    }

    static std::string picturePrefix() {
        return std::string("overlay-") + GetParam().name + (GetParam().composited ? "-" : "-uncomposited-");
    }

    void sim(const std::vector<std::string>& args) const { ASSERT_EQ(world.sim(args).code, 0) << args.front(); }

    std::map<std::string, std::string> overlay() const {
        std::map<std::string, std::string> fields;
        std::istringstream in(world.sim({"overlay"}).out);
        std::string line;
        while (std::getline(in, line)) {
            const auto space = line.find(' ');
            fields[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
        }
        return fields;
    }
    // A number of the overlay's description; -1 when it gave none.
    static double number(std::map<std::string, std::string>& fields, const std::string& key) {
        const std::string& text = fields[key];
        return text.empty() ? -1 : std::strtod(text.c_str(), nullptr);
    }
    double progress() const {
        auto o = overlay();
        return number(o, "progress");
    }

    // The pictures of this moment, the sheet's progress read just before and just after them; each is saved as
    // overlay-LAYOUT-NAME-{app,x}.png and checked.
    void pictures(const std::string& name) {
        const std::string base = picturePrefix() + "" + name;
        auto before = overlay();
        const std::filesystem::path appPicture = screenshotPath(base + "-app.png");
        const std::filesystem::path xPicture = screenshotPath(base + "-x.png");
        ASSERT_EQ(world.sim({"screen", appPicture.string()}).code, 0);
        if (xPictures) {
            ASSERT_EQ(testing::runCommand("import -display " + server->display() + " -window root '" +
                                          xPicture.string() + "'")
                          .code,
                      0);
        }
        auto after = overlay();
        EXPECT_EQ(after["shaped"], GetParam().composited ? "0" : "1");
        ASSERT_EQ(before["alpha"], "1.000");
        ASSERT_EQ(after["alpha"], "1.000");
        const SheetSpan span = spanBetween(number(before, "progress"), number(after, "progress"));
        SCOPED_TRACE(base + " between progress " + before["progress"] + " and " + after["progress"]);
        check(QImage(QString::fromStdString(appPicture.string())), span, "drawn by the application");
        if (xPictures) {
            check(QImage(QString::fromStdString(xPicture.string())), span, "shown by the X server");
        }
    }

    // Checks a picture of the whole screen for a sheet between the span's two moments.
    void check(const QImage& image, const SheetSpan& span, const char* what) const {
        SCOPED_TRACE(what);
        ASSERT_FALSE(image.isNull());
        const int x0 = GetParam().panelX;
        const auto at = [&](int x, int y) { return image.pixel(x0 + x, y); };
        const int least = span.depthLeast();
        const int most = span.depthMost();

        // Any other display shows none of the sheet.
        for (int x = 0; x < x0; x += 7) {
            for (int y = 30; y < kPanelHeight; y += 7) {
                ASSERT_FALSE(dark(image.pixel(x, y))) << "sheet on the external display at " << x << "," << y;
            }
        }
        // Black down a column off the logo, and across a row high in the sheet, where the sheet is at both moments.
        const int mid = static_cast<int>((span.least.minX + span.least.maxX) / 2);
        const int column = span.least.maxX - span.least.minX > 200 ? mid - 60 : mid;
        for (int y = 1; y < least - 3; ++y) {
            ASSERT_TRUE(dark(at(column, y))) << "column " << column << " row " << y;
        }
        if (least > 6) {
            const int row = least / 3;
            for (int x = static_cast<int>(std::ceil(span.least.minX)) + 2; x < span.least.maxX - 2; ++x) {
                ASSERT_TRUE(dark(at(x, row))) << "row " << row << " x " << x;
            }
            // Clear beside the sheet on that row, where it is at neither moment.
            // (The status icon sits at the right end of the menu bar, on the panel's top rows.)
            const int end = row < 30 ? kPanelWidth - 80 : kPanelWidth;
            for (int x = 0; x < end; ++x) {
                if (x < span.most.minX - 2 || x > span.most.maxX + 2) {
                    ASSERT_FALSE(dark(at(x, row))) << "row " << row << " x " << x;
                }
            }
        }
        // Clear below the lowest the edge can sag.
        for (int y = std::max(most + kMaxBow + 3, 30); y < kPanelHeight; ++y) {
            ASSERT_FALSE(dark(at(column, y))) << "column " << column << " row " << y;
        }
    }
};

TEST_P(OverlayScreenshotTest, TheSheetGrowsOutOfTheNotchAndFollowsTheLidDownTheBuiltInPanel) {
    // A close that stops at 105 degrees, where the sheet is the notch; once the sheet has eased there the lid reports
    // shut, which stops the sheet where it stands. Tried again when the application had not started its gesture
    // driver yet, or when the lid, held still, was withdrawn first (some 2 s after it stopped).
    bool shut = false;
    for (int attempt = 0; attempt < 4 && !shut; ++attempt) {
        const int arms = world.count("armed");
        sim({"close-gesture", "--option", "hid", "--to", "105", "--seconds", "1", "--no-shut"});
        if (!world.waitForLog("armed", arms + 1, 1s)) {
            continue;
        }
        const bool settled = testing::waitUntil(
            [&] {
                auto o = overlay();
                return o["visible"] == "1" && std::abs(number(o, "progress") - number(o, "target")) < 0.002;
            },
            2s);
        if (settled) {
            sim({"lid", "close"});
            std::this_thread::sleep_for(300ms); // a withdrawal just before the shut has shown by now
        }
        // The shut came before the withdrawal: the arm stands and the sheet stands still, opaque.
        shut = settled && world.simValue({"get", "override"}) == "1" && overlay()["alpha"] == "1.000";
        if (!shut) {
            sim({"lid", "open"});
            ASSERT_TRUE(testing::waitUntil([&] { return world.simValue({"get", "override"}) == "0"; }, 5s));
            ASSERT_TRUE(testing::waitUntil([&] { return overlay()["visible"] == "0"; }, 3s));
        }
    }
    ASSERT_TRUE(shut) << "the sheet never held still at the notch before the lid was shut";
    ASSERT_TRUE(testing::waitUntil([&] { return overlay()["rendering"] == "0"; }, 2s));
    const double notchProgress = progress();
    EXPECT_GT(notchProgress, 0.02);
    EXPECT_LE(notchProgress, 0.03);
    pictures("notch");
    {
        // The sheet is the notch, its lower corners rounded: black inside it, clear on either side of it and below.
        const QImage shown(QString::fromStdString(screenshotPath(picturePrefix() + "notch-app.png").string()));
        const int x0 = GetParam().panelX;
        EXPECT_TRUE(dark(shown.pixel(x0 + 756, 16)));
        EXPECT_TRUE(dark(shown.pixel(x0 + 666, 4)));
        EXPECT_TRUE(dark(shown.pixel(x0 + 846, 6)));
        EXPECT_TRUE(dark(shown.pixel(x0 + 756, 29)));
        EXPECT_FALSE(dark(shown.pixel(x0 + 652, 16)));
        EXPECT_FALSE(dark(shown.pixel(x0 + 860, 16)));
        EXPECT_FALSE(dark(shown.pixel(x0 + 756, 40)));
    }

    // The lid opened: disarmed, the sheet fades and is handed back. The lid left where it was shut, the driver
    // withdraws that close once it has held still for 2 s; only then can a new close activate.
    sim({"lid", "open"});
    ASSERT_TRUE(testing::waitUntil([&] { return world.simValue({"get", "override"}) == "0"; }, 5s));
    ASSERT_TRUE(testing::waitUntil([&] { return overlay()["visible"] == "0"; }, 3s));
    std::this_thread::sleep_for(2500ms);

    // A slow close down to the shut, pictured on the way.
    testing::ChildProcess close(testing::tavrinSimExecutable(),
                                {"close-gesture", "--option", "hid", "--seconds", "10", "--shut"}, world.environment(),
                                world.root() / "close-gesture.out");
    for (const auto& [name, from] : {std::pair{"widening", 0.06}, {"quarter", 0.25}, {"half", 0.5}, {"low", 0.8}}) {
        ASSERT_TRUE(testing::waitUntil([&, f = from] { return progress() >= f; }, 12s)) << name;
        pictures(name);
    }
    ASSERT_TRUE(close.wait(15s).has_value());
    ASSERT_TRUE(testing::waitUntil([&] { return overlay()["rendering"] == "0"; }, 3s));
    EXPECT_GT(progress(), 0.9);
    pictures("shut");
}

std::string layoutName(const ::testing::TestParamInfo<Layout>& info) {
    const char* names[] = {"BuiltinOnly", "ExternalListedFirst", "BuiltinWithoutCompositor"};
    return names[info.index];
}

INSTANTIATE_TEST_SUITE_P(Layouts, OverlayScreenshotTest,
                         ::testing::Values(Layout{"builtin", "1512x982", 0},
                                           Layout{"external+builtin", "3432x1080", 1920},
                                           Layout{"builtin", "1512x982", 0, false}),
                         layoutName);

} // namespace
} // namespace tavrin
