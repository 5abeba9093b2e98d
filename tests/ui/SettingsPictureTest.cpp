#include "Tavrin/settings/GeneralPaneViewController.h"
#include "Tavrin/settings/GesturePaneViewController.h"
#include "Tavrin/settings/SettingsPalette.h"
#include "Tavrin/settings/SettingsTabViewController.h"
#include "Tavrin/settings/SettingsWindowController.h"
#include "Tavrin/settings/UmbraSwitch.h"
#include "Tavrin/settings/UmbraTabButton.h"
#include "ui/ScreenshotPath.h"
#include "unit/settings/SettingsFixture.h"

#include <QEnterEvent>
#include <QImage>
#include <QLabel>
#include <QPushButton>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tavrin::testing {
namespace {

using ::tavrin::testing::screenshotPath;

// The colour the translucent card fill gives over the opaque window background.
QColor over(const QColor& top, const QColor& bottom) {
    const double a = top.alphaF();
    return QColor::fromRgbF(static_cast<float>(top.redF() * a + bottom.redF() * (1 - a)),
                            static_cast<float>(top.greenF() * a + bottom.greenF() * (1 - a)),
                            static_cast<float>(top.blueF() * a + bottom.blueF() * (1 - a)));
}

bool near(const QColor& a, const QColor& b, int tolerance = 2) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// How many pixels of the image are within tolerance of the colour.
int count(const QImage& image, const QColor& colour, int tolerance = 2) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            n += near(image.pixelColor(x, y), colour, tolerance) ? 1 : 0;
        }
    }
    return n;
}

// The point of a widget in the window's picture.
QPoint inWindow(const QWidget* widget, const QPoint& p) {
    return widget->mapTo(widget->window(), p) * widget->window()->devicePixelRatio();
}

struct SettingsPictureTest : SettingsFixture {
    // The window as its widgets draw it, over black where the material is translucent, saved under the name.
    QImage picture(SettingsWindowController& controller, const std::string& file) {
        QWidget* window = controller.window();
        QImage image(window->size() * window->devicePixelRatio(), QImage::Format_ARGB32);
        image.setDevicePixelRatio(window->devicePixelRatio());
        image.fill(Qt::black);
        window->render(&image);
        EXPECT_TRUE(image.save(QString::fromStdString(screenshotPath(file).string())));
        return image;
    }
    QColor background() const { return over(SettingsPalette::windowMaterial(), Qt::black); }
    QColor card() const { return over(SettingsPalette::cardFill(), background()); }

    // Shared checks: the material, a card, the selected tab's underline and the idle tabs' text.
    void expectChrome(const QImage& image, SettingsTabViewController* tabs, int selected) {
        EXPECT_TRUE(near(image.pixelColor(3, 3), background())) << image.pixelColor(3, 3).name().toStdString();
        const UmbraTabButton* tab = tabs->tabButtons()[static_cast<std::size_t>(selected)];
        const QPoint underline = inWindow(tab, QPoint(tab->width() / 2, tab->height() - 1));
        EXPECT_TRUE(near(image.pixelColor(underline), SettingsPalette::accentLink()))
            << image.pixelColor(underline).name().toStdString();
        for (std::size_t i = 0; i < tabs->tabButtons().size(); ++i) {
            const UmbraTabButton* other = tabs->tabButtons()[i];
            const QPoint below = inWindow(other, QPoint(other->width() / 2, other->height() - 1));
            if (static_cast<int>(i) != selected) {
                EXPECT_FALSE(near(image.pixelColor(below), SettingsPalette::accentLink())) << i;
            }
        }
        // The text of the tabs, sampled as the brightest pixel of each: textPrimary for the selected one.
        const QImage selectedTab = image.copy(QRect(inWindow(tab, QPoint(0, 0)), tab->size() - QSize(0, 4)));
        EXPECT_GT(count(selectedTab, SettingsPalette::textPrimary(), 12), 0);
    }
};

TEST_F(SettingsPictureTest, ArmingWithTheSensor) {
    SettingsWindowController controller(env);
    controller.showWindow();
    const QImage image = picture(controller, "settings-arming.png");
    expectChrome(image, controller.tabs(), 0);
    EXPECT_GT(count(image, card()), 2000) << "the cards";
    // Three switches on (accent track), none dimmed.
    EXPECT_GT(count(image, SettingsPalette::accentDeepHover()), 300);
}

TEST_F(SettingsPictureTest, ArmingWithoutTheSensor) {
    fakeActions.tiltSupported = false;
    SettingsWindowController controller(env);
    controller.showWindow();
    const QImage image = picture(controller, "settings-arming-no-sensor.png");
    expectChrome(image, controller.tabs(), 0);
    // The right-click switch shows on in the accent; the lid switch shows off though "gestureEnabled" is true.
    auto* arming = static_cast<GesturePaneViewController*>(controller.tabs()->pane(0));
    const auto region = [&](const QWidget* w) { return image.copy(QRect(inWindow(w, QPoint(0, 0)), w->size())); };
    EXPECT_GT(count(region(arming->rightClickSwitch()), SettingsPalette::accentDeepHover()), 50);
    EXPECT_EQ(count(region(arming->lidCloseSwitch()), SettingsPalette::accentDeepHover(), 30), 0);
    // The notice card is the first thing under the tab bar.
    EXPECT_TRUE(near(image.pixelColor(QPoint(40, 100) * image.devicePixelRatio()), card()))
        << image.pixelColor(QPoint(40, 100)).name().toStdString();
}

TEST_F(SettingsPictureTest, ArmingUnderWayland) {
    fakeActions.tiltSupported = false;
    fakeActions.unavailableReason =
        "Wayland does not let applications see whether Alt is held, so Option + close lid cannot arm Tavrin here.";
    SettingsWindowController controller(env);
    controller.showWindow();
    const QImage image = picture(controller, "settings-arming-wayland.png");
    expectChrome(image, controller.tabs(), 0);
    // The whole sentence fits the card: the label is not cut at the card's edge.
    auto* arming = static_cast<GesturePaneViewController*>(controller.tabs()->pane(0));
    const QLabel* notice = arming->noticeText();
    ASSERT_NE(notice, nullptr);
    EXPECT_GE(notice->height(), notice->heightForWidth(notice->width()));
}

TEST_F(SettingsPictureTest, GeneralWithTheApprovalNote) {
    loginItems.current = LoginItems::Status::requiresApproval;
    preferences.stored[PreferenceKeys::settingsSelectedTab] = std::int64_t{1};
    SettingsWindowController controller(env);
    controller.showWindow();
    auto* general = static_cast<GeneralPaneViewController*>(controller.tabs()->pane(1));
    ASSERT_TRUE(general->loginHelper()->isVisible());
    const QImage image = picture(controller, "settings-general-approval.png");
    expectChrome(image, controller.tabs(), 1);
    const QLabel* note = general->loginHelper();
    const QImage noteImage = image.copy(QRect(inWindow(note, QPoint(0, 0)), note->size()));
    EXPECT_GT(count(noteImage, SettingsPalette::textSecondary(), 10), 0) << "the note in textSecondary";
    // The copy link in accentLink.
    const QWidget* copy = general->copyButton();
    const QImage link = image.copy(QRect(inWindow(copy, QPoint(0, 0)), copy->size()));
    EXPECT_GT(count(link, SettingsPalette::accentLink(), 10), 0);
}

TEST_F(SettingsPictureTest, About) {
    preferences.stored[PreferenceKeys::settingsSelectedTab] = std::int64_t{2};
    makeBundle("1.2", "45");
    SettingsWindowController controller(env);
    controller.showWindow();
    const QImage image = picture(controller, "settings-about.png");
    expectChrome(image, controller.tabs(), 2);
    EXPECT_GT(count(image, SettingsPalette::accentLink(), 10), 50) << "the three links";
    EXPECT_GT(count(image, SettingsPalette::textTertiary(), 10), 0) << "separators and small print";
}

TEST_F(SettingsPictureTest, HoveredIdleTab) {
    SettingsWindowController controller(env);
    controller.showWindow();
    UmbraTabButton* about = controller.tabs()->tabButtons()[2];
    const QImage idle = picture(controller, "settings-tab-idle.png");
    const QRect area(inWindow(about, QPoint(0, 0)), about->size() - QSize(0, 4));
    EXPECT_EQ(count(idle.copy(area), SettingsPalette::textPrimary(), 12), 0);
    QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
    QApplication::sendEvent(about, &enter);
    const QImage hovered = picture(controller, "settings-tab-hovered.png");
    EXPECT_GT(count(hovered.copy(area), SettingsPalette::textPrimary(), 12), 0);
    const QPoint below = inWindow(about, QPoint(about->width() / 2, about->height() - 1));
    EXPECT_FALSE(near(hovered.pixelColor(below), SettingsPalette::accentLink())) << "hover shows no underline";
}

} // namespace
} // namespace tavrin::testing
