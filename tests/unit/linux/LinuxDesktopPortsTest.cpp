// The Linux desktop ports that need no X server: the hinge sensor behind the Mac's sensor logic, what the machine
// says about itself, the built-in panel's name, the tray icon's click paths (offscreen, where there is no tray) and
// the application id the back end gives the desktop.
#include "platform/linux/DesktopFiles.h"
#include "platform/linux/IioLidAngleHid.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/LinuxSystemInfo.h"
#include "platform/linux/QtScreens.h"
#include "platform/linux/TrayStatusItemHost.h"
#include "platform/qt/QtStatusMenu.h"

#include "UmbraKit/sensing/LidAngleSensor.h"
#include "fakes/TempDir.h"

#include <QApplication>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <vector>

namespace tavrin {
namespace {

void write(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

TEST(IioLidAngleHidTest, TheMacSensorLogicReadsTheHingeAngleAndItsFailures) {
    testing::TempDir sysfs;
    std::vector<std::string> log;
    IioLidAngleHid hid(sysfs.path(), [&](std::string_view line) { log.emplace_back(line); });
    EXPECT_FALSE(hid.hasSensor());
    EXPECT_EQ(umbra::LidAngleSensor::create(hid), nullptr) << "no hinge, no sensor";

    const auto device = sysfs.path() / "bus/iio/devices/iio:device0";
    write(device / "name", "hinge\n");
    write(device / "in_angl0_raw", "1072\n");
    write(device / "in_angl0_scale", "0.1\n");
    ASSERT_TRUE(hid.hasSensor());
    const auto sensor = umbra::LidAngleSensor::create(hid);
    ASSERT_NE(sensor, nullptr);
    EXPECT_EQ(sensor->read(), 107) << "whole degrees, rounded";
    write(device / "in_angl0_scale", "1\n");
    for (const auto& [raw, expected] :
         std::vector<std::pair<std::string, std::optional<std::uint16_t>>>{{"272", 272},
                                                                           {"0", std::nullopt},
                                                                           {"-3", std::nullopt},
                                                                           {"70000", std::nullopt},
                                                                           {"open", std::nullopt}}) {
        write(device / "in_angl0_raw", raw + "\n");
        EXPECT_EQ(sensor->read(), expected) << raw;
    }
    // One line per run of failures (0 is the sensor's own rule, not a failed read), with what went wrong.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("sensor: hinge angle read FAILED"), std::string::npos) << log[0];
    write(device / "in_angl0_raw", "90\n");
    EXPECT_EQ(sensor->read(), 90);
    write(device / "in_angl0_raw", "x\n");
    EXPECT_EQ(sensor->read(), std::nullopt);
    EXPECT_EQ(log.size(), 2u);

    // A short buffer gets what fits; a report other than feature 1 is refused.
    umbra::LidAngleHidDevice* raw = nullptr;
    auto opened = hid.openFirstMatching({});
    raw = opened.get();
    write(device / "in_angl0_raw", "300\n");
    std::uint8_t buffer[8] = {};
    std::size_t length = 2;
    EXPECT_EQ(raw->getReport(umbra::HidReportType::feature, 1, buffer, length), umbra::kHidSuccess);
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(buffer[1], 300 & 0xff);
    length = 8;
    EXPECT_NE(raw->getReport(umbra::HidReportType::input, 1, buffer, length), umbra::kHidSuccess);
}

TEST(LinuxSystemInfoTest, ModelAndSystemComeFromTheFirmwareAndOsReleaseAsOneCleanLine) {
    testing::TempDir root;
    LinuxSystemInfo info(root.path());
    EXPECT_EQ(info.modelString(), "");
    EXPECT_EQ(info.osVersionString(), "");

    write(root.path() / "sys/class/dmi/id/product_name", "  XPS 13 9310\n");
    EXPECT_EQ(info.modelString(), "XPS 13 9310");
    write(root.path() / "sys/class/dmi/id/product_name", "Evil\x1b[2Jmodel\ttab\n" + std::string(500, 'x'));
    const std::string cleaned = info.modelString();
    EXPECT_EQ(cleaned.rfind("Evil[2Jmodel tab", 0), 0u) << cleaned;
    EXPECT_LE(cleaned.size(), 200u);

    write(root.path() / "usr/lib/os-release", "NAME=Debian\nVERSION=\"12 (bookworm)\"\n");
    EXPECT_EQ(info.osVersionString(), "Debian 12 (bookworm)") << "the fallback file, without PRETTY_NAME";
    write(root.path() / "etc/os-release", "# comment\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=Debian\n");
    EXPECT_EQ(info.osVersionString(), "Debian GNU/Linux 12 (bookworm)");

    struct Case {
        const char* text;
        const char* expected;
    };
    for (const Case c : {Case{"PRETTY_NAME=Fedora", "Fedora"}, Case{"PRETTY_NAME='Arch Linux'", "Arch Linux"},
                         Case{"PRETTY_NAME=\"Say \\\"hi\\\"\"", "Say \"hi\""}, Case{"PRETTY_NAME=\"open", "open"},
                         Case{"PRETTY_NAME=a\nPRETTY_NAME=b", "b"}, Case{"XPRETTY_NAME=a", ""}}) {
        EXPECT_EQ(LinuxSystemInfo::osReleaseValue(c.text, "PRETTY_NAME"), c.expected) << c.text;
    }
}

TEST(QtScreensTest, TheBuiltInPanelIsTheLaptopConnector) {
    for (const char* name : {"eDP-1", "eDP1", "LVDS-1", "LVDS1", "DSI-1", "edp-2"}) {
        EXPECT_TRUE(QtScreens::isPanelConnector(name)) << name;
    }
    for (const char* name : {"HDMI-1", "DP-1", "DisplayPort-0", "VGA-1", "", "Virtual1"}) {
        EXPECT_FALSE(QtScreens::isPanelConnector(name)) << name;
    }
}

class TrayStatusItemHostTest : public ::testing::Test {
protected:
    int argc_ = 1;
    char name_[8] = "test";
    char* argv_[1] = {name_};
    QApplication app_{argc_, argv_};
    std::vector<std::string> log_;
    TrayStatusItemHost host_{[this](std::string_view line) { log_.emplace_back(line); }};
    std::vector<StatusClick> actions_;

    void SetUp() override {
        host_.setButtonAction([this](const StatusClick& click) { actions_.push_back(click); });
    }

    static std::shared_ptr<Menu> menu(int& performed) {
        auto m = std::make_shared<Menu>();
        MenuItem row;
        row.title = "Arm for Next Close";
        row.action = [&performed] { ++performed; };
        m->addItem(row);
        return m;
    }
};

TEST_F(TrayStatusItemHostTest, WithoutATrayTheItemIsKeptAndTheAbsenceLoggedOnce) {
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    host_.setVisible(true);
    host_.setVisible(false);
    host_.setVisible(true);
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0], "status: no system tray on this desktop; running without an icon until one appears");
    EXPECT_TRUE(host_.isVisible());
    EXPECT_FALSE(host_.buttonWindowFrame().has_value()) << "a tray that says nothing of where the icon is";
    MenuImage image;
    image.image = QImage(21, 21, QImage::Format_ARGB32_Premultiplied);
    image.image.fill(Qt::black);
    image.isTemplate = true;
    host_.setImage(image);
    host_.setToolTip("Tavrin not armed");
    EXPECT_EQ(host_.buttonSize(), QSize(21, 21));
    EXPECT_EQ(host_.trayIcon().toolTip(), "Tavrin not armed");
}

TEST_F(TrayStatusItemHostTest, ClicksTravelTheMonitorsTheAttachedMenuAndTheButtonAction) {
    std::vector<StatusClick> downs;
    int performed = 0;
    bool attach = false;
    auto monitor = host_.addLocalMonitor(StatusClick::Kind::leftMouseDown, [&](const StatusClick& click) {
        downs.push_back(click);
        if (attach) {
            host_.attachMenu(menu(performed));
        }
        return StatusItemHost::MonitorVerdict::pass;
    });
    // A plain left click with nothing attached: mouse-down to the monitor, mouse-up to the action, one number.
    host_.leftClick(Qt::NoModifier);
    ASSERT_EQ(downs.size(), 1u);
    ASSERT_EQ(actions_.size(), 1u);
    EXPECT_EQ(actions_[0].kind, StatusClick::Kind::leftMouseUp);
    EXPECT_EQ(actions_[0].eventNumber, downs[0].eventNumber);

    // Control-click reaches the action with Control (the controller's right-click); right click as right-mouse-up.
    host_.leftClick(Qt::ControlModifier);
    host_.rightClick(Qt::NoModifier);
    ASSERT_EQ(actions_.size(), 3u);
    EXPECT_TRUE(actions_[1].modifiers.has(ModifierFlags::control));
    EXPECT_EQ(actions_[2].kind, StatusClick::Kind::rightMouseUp);
    EXPECT_NE(actions_[2].eventNumber, actions_[1].eventNumber);

    // A menu attached by the mouse-down monitor opens for the click, and the action hears nothing of it.
    attach = true;
    host_.leftClick(Qt::NoModifier);
    EXPECT_EQ(actions_.size(), 3u);
    ASSERT_TRUE(host_.isMenuOpen());
    QtStatusMenu* open = host_.openMenu();
    open->rowAction(0)->trigger();
    open->hide();
    QApplication::processEvents();
    EXPECT_EQ(performed, 1);
    EXPECT_FALSE(host_.isMenuOpen());

    // A swallowing right-click monitor ends the click there; removed, the action gets it again.
    auto swallow = host_.addLocalMonitor(StatusClick::Kind::rightMouseUp,
                                         [](const StatusClick&) { return StatusItemHost::MonitorVerdict::swallow; });
    host_.rightClick(Qt::NoModifier);
    EXPECT_EQ(actions_.size(), 3u);
    swallow.reset();
    host_.rightClick(Qt::NoModifier);
    EXPECT_EQ(actions_.size(), 4u);
    EXPECT_EQ(host_.addGlobalMonitor(StatusClick::Kind::rightMouseUp, [](const StatusClick&) {}), nullptr);
}

TEST_F(TrayStatusItemHostTest, APopUpOpensOnceAndClosingTellsTheModel) {
    int performed = 0;
    int closed = 0;
    auto m = menu(performed);
    m->didClose = [&] { ++closed; };
    host_.popUpMenu(m, QPoint(0, 25));
    ASSERT_TRUE(host_.isMenuOpen());
    host_.popUpMenu(menu(performed), QPoint(0, 25));
    EXPECT_EQ(host_.openMenu()->model(), m) << "a second menu does not open over the first";
    host_.openMenu()->hide();
    QApplication::processEvents();
    EXPECT_EQ(closed, 1);

    // Key equivalents read as on a PC keyboard: Command is Ctrl.
    auto quit = std::make_shared<Menu>();
    MenuItem row;
    row.title = "Quit Tavrin";
    row.keyEquivalent = "q";
    quit->addItem(row);
    host_.popUpMenu(quit, QPoint(0, 25));
    ASSERT_TRUE(host_.isMenuOpen());
    EXPECT_EQ(host_.openMenu()->rowAction(0)->text(), "Quit Tavrin\tCtrl+Q");
    host_.openMenu()->hide();
    EXPECT_EQ(performed, 0);
}

// Under Wayland the app id is the desktop file name the application gives Qt; the compositor finds the menu entry
// (its name, icon and actions) by it, so it must be that entry's name.
TEST(LinuxPlatformTest, TheApplicationIdIsTheMenuEntrysName) {
    int argc = 1;
    char name[] = "Tavrin";
    char* argv[] = {name};
    QApplication app(argc, argv);
    // The back end's preferences folder goes to a home of the test's, not the user's.
    testing::TempDir home;
    ::setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
    const PlatformResult created = createLinuxPlatform([](std::string_view) {});
    ::unsetenv("XDG_CONFIG_HOME");
    ASSERT_TRUE(created.platform) << created.error;
    EXPECT_EQ(QGuiApplication::desktopFileName().toStdString() + ".desktop", DesktopFiles::kMenuEntry);
}

} // namespace
} // namespace tavrin
