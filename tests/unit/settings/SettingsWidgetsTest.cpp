/*
 * Checks the painted look and the geometry of the settings widgets: buttons, tabs, the window that
 * holds the panes, and the symbol images. Hover is simulated by sending events straight to a
 * widget; its reported state is then compared with pixels rendered over black, so accessors and
 * painting have to agree. The button and tab tests size a widget to its hint before rendering,
 * since the sampled positions depend on its size. The window test compares geometry before and
 * after tab changes and a move.
 */
#include "Tavrin/settings/SettingsPalette.h"
#include "Tavrin/settings/SettingsSymbols.h"
#include "Tavrin/settings/SettingsTabViewController.h"
#include "Tavrin/settings/SettingsWindowController.h"
#include "Tavrin/settings/UmbraButton.h"
#include "Tavrin/settings/UmbraTabButton.h"
#include "unit/settings/SettingsFixture.h"

#include <QEnterEvent>
#include <QImage>
#include <QPainter>

namespace tavrin::testing {
namespace {

using SettingsWidgetsTest = SettingsFixture;

// sendEvent delivers the event before it returns, so the hover state can be checked on the next
// line without an event loop or a real cursor.
void hover(QWidget& widget, bool inside) {
    if (inside) {
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(&widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&widget, &leave);
    }
}

// The widget drawn over black, so a translucent fill shows as its alpha times its colour.
QImage renderOverBlack(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    // DrawChildren alone leaves out DrawWindowBackground, which would paint the palette's
    // background over the black and spoil the expected colours.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST_F(SettingsWidgetsTest, UmbraButtonBackgroundFollowsKindAndHover) {
    struct Case {
        UmbraButton::Kind kind;
        bool hovered;
        QColor fill;
        // The fill blended by hand with black: white at alpha 0.07 gives 0.07 * 255 = 17.85, so
        // 18, and at 0.12 gives 30.6, so 31.
        QRgb overBlack;
    };
    const QColor white = Qt::white;
    for (const Case& c : {
             Case{UmbraButton::Kind::quiet, false, QColor::fromRgbF(1, 1, 1, 0.07f), qRgb(18, 18, 18)},
             Case{UmbraButton::Kind::quiet, true, QColor::fromRgbF(1, 1, 1, 0.12f), qRgb(31, 31, 31)},
             Case{UmbraButton::Kind::primary, false, SettingsPalette::accentDeep(), qRgb(43, 82, 188)},
             Case{UmbraButton::Kind::primary, true, SettingsPalette::accentDeepHover(), qRgb(58, 99, 214)},
         }) {
        UmbraButton button(c.kind, QStringLiteral("Continue"));
        button.resize(button.sizeHint());
        hover(button, c.hovered);
        EXPECT_EQ(button.hovered(), c.hovered);
        // rgba() compares eight bits per channel, so a difference in how the two colours were
        // built or stored does not matter.
        EXPECT_EQ(button.backgroundColor().rgba(), c.fill.rgba());
        EXPECT_EQ(button.titleColor(), c.kind == UmbraButton::Kind::primary ? white : SettingsPalette::textPrimary());
        // Top middle: inside the rounded shape, above the title.
        const QColor pixel = renderOverBlack(button).pixelColor(button.width() / 2, 3);
        // The margin of 2 leaves room for rounding when the fill is blended.
        EXPECT_NEAR(pixel.red(), qRed(c.overBlack), 2);
        EXPECT_NEAR(pixel.green(), qGreen(c.overBlack), 2);
        EXPECT_NEAR(pixel.blue(), qBlue(c.overBlack), 2);
        hover(button, false);
        EXPECT_FALSE(button.hovered());
    }
}

TEST_F(SettingsWidgetsTest, PressedUmbraButtonIsDrawnAtEightyFivePercent) {
    UmbraButton button(UmbraButton::Kind::primary, QStringLiteral("Continue"));
    button.resize(button.sizeHint());
    button.setDown(true);
    const QColor pixel = renderOverBlack(button).pixelColor(button.width() / 2, 3);
    // 188 and 82 are the blue and green of the primary fill at rest, as in the test above, so a
    // pressed button should show about 159.8 and 69.7.
    EXPECT_NEAR(pixel.blue(), 188 * 0.85, 2);
    EXPECT_NEAR(pixel.green(), 82 * 0.85, 2);
}

TEST_F(SettingsWidgetsTest, UmbraButtonIsWidenedByItsInset) {
    UmbraButton shortTitle(UmbraButton::Kind::quiet, QStringLiteral("A"));
    UmbraButton longTitle(UmbraButton::Kind::quiet, QStringLiteral("A much longer title"));
    const QFontMetrics metrics(longTitle.font());
    EXPECT_GE(shortTitle.sizeHint().width(), metrics.horizontalAdvance("A") + 28);
    // The inset cancels out in the difference, so this holds only if both titles get the same
    // extra width. A minimum width that took effect for "A" would break it.
    EXPECT_EQ(longTitle.sizeHint().width() - shortTitle.sizeHint().width(),
              metrics.horizontalAdvance("A much longer title") - metrics.horizontalAdvance("A"));
}

TEST_F(SettingsWidgetsTest, TabButtonStateColourAndUnderline) {
    UmbraTabButton tab(QStringLiteral("General"), QIcon());
    tab.resize(tab.sizeHint());
    EXPECT_EQ(tab.height(), 26);
    struct Case {
        bool selected;
        bool hovered;
        QColor colour;
    };
    for (const Case& c :
         {Case{false, false, SettingsPalette::textSecondary()}, Case{false, true, SettingsPalette::textPrimary()},
          Case{true, false, SettingsPalette::textPrimary()}, Case{true, true, SettingsPalette::textPrimary()}}) {
        // All four combinations run on one tab, so selection and hover are both set anew in each
        // pass and the leave event at the end clears the hover.
        tab.setSelectedTab(c.selected);
        hover(tab, c.hovered);
        EXPECT_EQ(tab.stateColor(), c.colour) << c.selected << c.hovered;
        EXPECT_EQ(tab.underlineVisible(), c.selected) << "hover alone shows no underline";
        const QImage image = renderOverBlack(tab);
        // The last row, 25 in a tab 26 high, lies inside the underline, which covers rows 24 and
        // 25.
        const QColor underline = image.pixelColor(tab.width() / 2, tab.height() - 1);
        // An exact match with no margin: an underline painted with any transparency would mix with
        // the black and fail here.
        EXPECT_EQ(underline == SettingsPalette::accentLink(), c.selected) << c.selected << c.hovered;
        hover(tab, false);
    }
    // Two pixels stay free on each side: a tab 80 wide would have an underline of 76, from x = 2
    // to x = 77.
    EXPECT_EQ(tab.underlineRect(), QRect(2, 24, tab.width() - 4, 2));
}

TEST_F(SettingsWidgetsTest, SwitchingPanesResizesTheWindowFromTheBottom) {
    SettingsWindowController controller(env);
    controller.showWindow();
    QWidget* window = controller.window();
    EXPECT_EQ(window->windowTitle(), "Tavrin Settings");
    const QRect arming = window->geometry();
    EXPECT_EQ(arming.width(), 460);
    controller.tabs()->selectTab(2);
    const QRect about = window->geometry();
    EXPECT_NE(about.height(), arming.height());
    // With top and left fixed and the height changed, only the bottom edge can have moved
    // vertically.
    EXPECT_EQ(about.top(), arming.top());
    EXPECT_EQ(about.left(), arming.left());
    controller.tabs()->selectTab(1);
    EXPECT_NE(window->height(), about.height());
    EXPECT_EQ(window->geometry().top(), arming.top());

    // Reopening a visible window keeps its place.
    window->move(window->pos() + QPoint(40, 30));
    // Read back rather than calculated, so the check does not depend on the platform granting
    // exactly the requested position.
    const QPoint moved = window->pos();
    controller.showWindow();
    EXPECT_EQ(window->pos(), moved);
}

TEST_F(SettingsWidgetsTest, SymbolsFallBackByName) {
    for (const char* name :
         {"macbook", "slider.horizontal.3", "gearshape", "gear", "info.circle", "questionmark.circle"}) {
        EXPECT_TRUE(SettingsSymbols::knows(name)) << name;
    }
    const QImage gear = SettingsSymbols::image("gear", "gear", 12, Qt::white).toImage();
    EXPECT_EQ(SettingsSymbols::image("no.such.symbol", "gear", 12, Qt::white).toImage(), gear);
    // The two symbols have to differ in pixels for this to show that the first name was used and
    // not the fallback.
    EXPECT_NE(SettingsSymbols::image("gearshape", "gear", 12, Qt::white).toImage(), gear) << "the known one wins";
    EXPECT_TRUE(SettingsSymbols::image("no.such.symbol", "nor.this", 12, Qt::white).isNull());
    // A size of zero gives a null image even though the name is known.
    EXPECT_TRUE(SettingsSymbols::image("gear", "gear", 0, Qt::white).isNull());
}

} // namespace
} // namespace tavrin::testing
