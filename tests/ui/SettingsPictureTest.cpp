#include "Tavrin/settings/GeneralPaneViewController.h"
#include "Tavrin/settings/GesturePaneViewController.h"
#include "Tavrin/settings/SettingsPalette.h"
#include "Tavrin/settings/SettingsTabViewController.h"
#include "Tavrin/settings/SettingsWindowController.h"
#include "Tavrin/settings/UmbraSwitch.h"
#include "Tavrin/settings/UmbraTabButton.h"
#include "fakes/TestDirectories.h"
#include "ui/PixelCount.h"
#include "ui/ScreenshotPath.h"
#include "unit/settings/SettingsFixture.h"

#include <QEnterEvent>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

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
    return testing::countPixels(image, image.rect(), [&](const QColor& c) { return near(c, colour, tolerance); });
}

// The heights of the lines of text in an area of a picture: runs of rows holding a pixel brighter than the card.
std::vector<int> textLineHeights(const QImage& image, const QRect& area) {
    std::vector<int> heights;
    int run = 0;
    for (int y = area.top(); y <= area.bottom() + 1; ++y) {
        bool ink = false;
        for (int x = area.left(); x <= area.right() && y <= area.bottom() && !ink; ++x) {
            ink = qGray(image.pixel(x, y)) > 140;
        }
        if (ink) {
            ++run;
        } else if (run > 0) {
            heights.push_back(run);
            run = 0;
        }
    }
    return heights;
}

// A widget's own drawing over transparency, without its background.
QImage ink(QWidget* widget) {
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The box of the pixels drawn at least half opaque in the columns given.
QRect inkBox(const QImage& image, int fromX = 0, int toX = -1) {
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = fromX; x < (toX < 0 ? image.width() : toX); ++x) {
            if (qAlpha(image.pixel(x, y)) > 128) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

// Lets posted layout requests run, as the event loop would between a press and the next frame.
void settle() {
    for (int i = 0; i < 5; ++i) {
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }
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
    // The text lines of a card, left of its controls, as the picture shows them.
    static std::vector<int> cardLines(const QImage& image, const QWidget* rowControl) {
        const QWidget* card = rowControl->parentWidget()->parentWidget();
        const QRect area(inWindow(card, QPoint(14, 0)),
                         QSize(card->width() - 100, card->height()) * image.devicePixelRatio());
        return textLineHeights(image, area);
    }
    // Every line of text in the cards at its full height, as many lines as rows.
    static void expectReadableLines(const std::vector<int>& lines, std::size_t count) {
        EXPECT_EQ(lines.size(), count);
        for (int height : lines) {
            EXPECT_GE(height, 11) << "a squeezed row";
        }
    }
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
    env.pcKeyNames = true; // only a Linux desktop runs Wayland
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

// With the application's resources, as it runs: the orb artwork stands above the name in the accent.
TEST_F(SettingsPictureTest, About) {
    preferences.stored[PreferenceKeys::settingsSelectedTab] = std::int64_t{2};
    makeBundle("1.2", "45");
    env.resourcesDirectory = testing::sourceDirectory() / "resources";
    SettingsWindowController controller(env);
    controller.showWindow();
    const QImage image = picture(controller, "settings-about.png");
    expectChrome(image, controller.tabs(), 2);
    QLabel* name = nullptr;
    for (QLabel* label : controller.window()->findChildren<QLabel*>()) {
        if (label->text() == QStringLiteral("Tavrin")) {
            name = label;
        }
    }
    ASSERT_NE(name, nullptr);
    const UmbraTabButton* tab = controller.tabs()->tabButtons()[2];
    const QRect above(QPoint(0, inWindow(tab, QPoint(0, tab->height())).y()),
                      QPoint(image.width() - 1, inWindow(name, QPoint(0, 0)).y() - 1));
    EXPECT_GT(
        testing::countPixels(image, above, [](const QColor& c) { return near(c, SettingsPalette::accentIcon(), 12); }),
        1000)
        << "the icon above the name";
    EXPECT_GT(count(image, SettingsPalette::accentLink(), 10), 50) << "the three links";
    EXPECT_GT(count(image, SettingsPalette::textTertiary(), 10), 0) << "separators and small print";
}

// A note that appears while its pane is shown grows the window downwards, its top fixed, and the rows above it keep
// their height; when it goes the window is as it was.
TEST_F(SettingsPictureTest, ANoteAppearingOrGoingWhileShownRefitsTheWindowFromTheBottom) {
    struct Case {
        const char* name;
        int tab;
        std::function<void(SettingsTabViewController&)> on;
        std::function<void(SettingsTabViewController&)> off;
        std::function<QWidget*(SettingsTabViewController&)> note;
        std::function<QWidget*(SettingsTabViewController&)> firstCardControl;
        std::size_t firstCardRows;
    };
    const auto arming = [](SettingsTabViewController& t) { return static_cast<GesturePaneViewController*>(t.pane(0)); };
    const auto general = [](SettingsTabViewController& t) {
        return static_cast<GeneralPaneViewController*>(t.pane(1));
    };
    const Case cases[] = {
        {"the shortcut taken by another program", 0,
         [&](SettingsTabViewController& t) {
             fakeActions.combinationTaken = true;
             arming(t)->shortcutSwitch()->click();
         },
         [&](SettingsTabViewController& t) { arming(t)->shortcutSwitch()->click(); },
         [&](SettingsTabViewController& t) { return arming(t)->shortcutHelper(); },
         [&](SettingsTabViewController& t) { return arming(t)->rightClickSwitch(); }, 3},
        {"open at login waiting for approval", 1,
         [&](SettingsTabViewController& t) {
             loginItems.needsApproval = true;
             general(t)->loginSwitch()->click();
         },
         // Approved in the system's settings, then turned on again.
         [&](SettingsTabViewController& t) {
             loginItems.needsApproval = false;
             general(t)->loginSwitch()->click();
         },
         [&](SettingsTabViewController& t) { return general(t)->loginHelper(); },
         [&](SettingsTabViewController& t) { return general(t)->loginSwitch(); }, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        preferences.stored[PreferenceKeys::settingsSelectedTab] = std::int64_t{k.tab};
        SettingsWindowController controller(env);
        controller.showWindow();
        settle();
        SettingsTabViewController& tabs = *controller.tabs();
        const std::string file = std::string("settings-") + (k.tab == 0 ? "arming" : "general");
        const QImage before = picture(controller, file + "-before-note.png");
        const QPoint top = controller.window()->pos();
        ASSERT_FALSE(k.note(tabs)->isVisible());

        k.on(tabs);
        settle();
        ASSERT_TRUE(k.note(tabs)->isVisible());
        const QImage with = picture(controller, file + "-with-note.png");
        expectChrome(with, &tabs, k.tab);
        EXPECT_EQ(controller.window()->pos(), top) << "the top stays";
        EXPECT_GE(with.height(), before.height() + k.note(tabs)->height() * with.devicePixelRatio());
        expectReadableLines(cardLines(with, k.firstCardControl(tabs)), k.firstCardRows);
        // The note itself is drawn whole, under its card.
        const QWidget* note = k.note(tabs);
        EXPECT_LE(note->mapTo(controller.window(), QPoint(0, note->height())).y(), controller.window()->height());
        EXPECT_GE(note->height(), static_cast<const QLabel*>(note)->heightForWidth(note->width()));

        k.off(tabs);
        settle();
        ASSERT_FALSE(k.note(tabs)->isVisible());
        const QImage after = picture(controller, file + "-after-note.png");
        EXPECT_EQ(after.size(), before.size()) << "no band left where the note was";
        EXPECT_EQ(controller.window()->pos(), top);
        expectReadableLines(cardLines(after, k.firstCardControl(tabs)), k.firstCardRows);
    }
}

// The first window of a run opens centred for the pane it shows: the stored tab's, not the first one's.
TEST_F(SettingsPictureTest, TheFirstWindowIsCentredForTheStoredTabsHeight) {
    for (int tab : {0, 1, 2}) {
        SCOPED_TRACE(tab);
        preferences.stored[PreferenceKeys::settingsSelectedTab] = std::int64_t{tab};
        SettingsWindowController controller(env);
        controller.showWindow();
        settle();
        ASSERT_EQ(controller.tabs()->selectedIndex(), tab);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect frame = controller.window()->frameGeometry();
        EXPECT_EQ(controller.window()->height(), controller.tabs()->pane(tab)->sizeHint().height());
        EXPECT_LE(std::abs(frame.center().y() - area.center().y()), 3) << "centred for the height it opens with";
        EXPECT_LE(std::abs(frame.center().x() - area.center().x()), 3);
    }
}

// Text is drawn at its size in the layout's unit, the unit of the distances around it: a 19 name is as tall as the
// same text in a 19-pixel font, not a third taller.
TEST_F(SettingsPictureTest, TextIsDrawnAtItsSizeInTheLayoutsUnit) {
    makeBundle("1.2", "45");
    SettingsWindowController controller(env);
    controller.showWindow();
    settle();
    SettingsTabViewController& tabs = *controller.tabs();
    const auto label = [&](int pane, const QString& text) -> QLabel* {
        for (QLabel* l : tabs.pane(pane)->findChildren<QLabel*>()) {
            if (l->text().startsWith(text)) {
                return l;
            }
        }
        return nullptr;
    };
    struct Case {
        int pane;
        QString text;
        int size;
        QFont::Weight weight;
    };
    const Case cases[] = {
        {2, "Tavrin", 19, QFont::DemiBold},
        {0, "Arm with", 13, QFont::DemiBold},
        {0, "Right-click menu bar icon", 13, QFont::Normal},
        {2, "Keep your Mac awake with the lid closed.", 12, QFont::Normal},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text.toStdString());
        tabs.selectTab(k.pane);
        settle();
        QLabel* widget = label(k.pane, k.text);
        ASSERT_NE(widget, nullptr);
        QFont reference = widget->font();
        reference.setPixelSize(k.size);
        reference.setWeight(k.weight);
        const int expected = QFontMetrics(reference).tightBoundingRect(k.text).height();
        EXPECT_NEAR(inkBox(ink(widget)).height(), expected, 1);
    }
    // The footnote under the battery card fills two lines, with no word left alone on a third.
    tabs.selectTab(1);
    settle();
    QLabel* footnote = label(1, "When armed on battery");
    ASSERT_NE(footnote, nullptr);
    const QImage drawn = ink(footnote);
    EXPECT_EQ(textLineHeights(drawn.convertToFormat(QImage::Format_RGB32), drawn.rect()).size(), 2u);

    // Each tab's symbol stands as tall as the title's capitals, in solid strokes.
    for (UmbraTabButton* tab : tabs.tabButtons()) {
        SCOPED_TRACE(tab->text().toStdString());
        const QImage button = ink(tab);
        const QRect symbol =
            inkBox(button, 0, (tab->width() - tab->sizeHint().width()) / 2 + 4 + UmbraTabButton::kSymbolSize);
        EXPECT_GE(symbol.height(), QFontMetrics(tab->font()).capHeight()) << "a symbol smaller than its label";
        int solid = 0;
        for (int y = symbol.top(); y <= symbol.bottom(); ++y) {
            for (int x = symbol.left(); x <= symbol.right(); ++x) {
                solid += qAlpha(button.pixel(x, y)) > 220;
            }
        }
        EXPECT_GE(solid, 12) << "faint one-pixel lines";
    }
}

// Translucent where the display composites, so the material's alpha lets the desktop through; elsewhere opaque, in
// the material at full strength, since clear parts would show black there.
TEST_F(SettingsPictureTest, TheWindowIsTranslucentOnlyWhereTheDisplayComposites) {
    for (const bool composites : {false, true}) {
        SCOPED_TRACE(composites ? "compositing" : "not compositing");
        env.showsTranslucentWindows = [composites] { return composites; };
        SettingsWindowController controller(env);
        controller.showWindow();
        QWidget* window = controller.window();
        EXPECT_EQ(window->testAttribute(Qt::WA_TranslucentBackground), composites);
        QImage image(window->size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        window->render(&image);
        const QColor corner = image.pixelColor(3, 3);
        if (composites) {
            EXPECT_EQ(corner.alpha(), SettingsPalette::windowMaterial().alpha());
        } else {
            QColor opaque = SettingsPalette::windowMaterial();
            opaque.setAlpha(255);
            EXPECT_EQ(corner, opaque);
        }
    }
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
