// Offscreen pictures of the status icon on light and dark bars and of the status menu in each state, drawn from
// what the controller hands the host; the images go to tests/ui/screenshots in the build tree.

#include "Tavrin/ui/IconImages.h"
#include "ui/PixelCount.h"
#include "ui/ScreenshotPath.h"
#include "unit/ui/StatusItemFixture.h"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>

#include <cstdlib>
#include <filesystem>

namespace tavrin {
namespace {

using testing::StatusItemFixture;

constexpr double kRatio = 2;

using ::tavrin::testing::screenshotPath;

QColor barColour(Appearance a) {
    return a == Appearance::dark ? QColor(40, 40, 44) : QColor(236, 236, 238);
}
QColor textColour(Appearance a) {
    return a == Appearance::dark ? QColor(255, 255, 255) : QColor(0, 0, 0, 216);
}

// Draws an image as a menu bar or menu does: a template in the given text colour, others as they are.
void drawImage(QPainter& painter, QPointF at, const MenuImage& image, const QColor& text) {
    painter.drawImage(at, image.isTemplate ? IconImages::tintShape(image, text).image : image.image);
}

// A 240 x 24 point strip of the bar with the icon at its right edge.
QImage bar(const MenuImage& icon, Appearance appearance) {
    QImage image(240 * kRatio, 24 * kRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(kRatio);
    image.fill(barColour(appearance));
    QPainter painter(&image);
    if (!icon.isNull()) {
        const QSizeF size = QSizeF(icon.image.size()) / icon.image.devicePixelRatio();
        drawImage(painter, QPointF(240 - 10 - size.width(), (24 - size.height()) / 2), icon, textColour(appearance));
    }
    return image;
}

// The menu's rows as a platform menu lays them out: 22-point rows, 11-point separators, images and key equivalents.
QImage menuPicture(const Menu& menu, Appearance appearance) {
    double height = 10;
    for (const MenuItem& row : menu.items()) {
        height += row.isSeparator ? 11 : 22;
    }
    QImage image(240 * kRatio, height * kRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(kRatio);
    image.fill(appearance == Appearance::dark ? QColor(50, 50, 54) : QColor(246, 246, 246));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    double y = 5;
    for (std::size_t i = 0; i < menu.items().size(); ++i) {
        const MenuItem& row = menu.items()[i];
        if (row.isSeparator) {
            painter.fillRect(QRectF(10, y + 5, 220, 1),
                             appearance == Appearance::dark ? QColor(80, 80, 84) : QColor(210, 210, 210));
            y += 11;
            continue;
        }
        const bool highlighted = menu.highlightedIndex() == i;
        if (highlighted) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 100, 225));
            painter.drawRoundedRect(QRectF(5, y, 230, 22), 4, 4);
        }
        QColor text = highlighted ? QColor(255, 255, 255) : textColour(appearance);
        if (!row.enabled) {
            text = appearance == Appearance::dark ? QColor(130, 130, 134) : QColor(160, 160, 160);
        }
        if (!row.image.isNull()) {
            const QSizeF size = QSizeF(row.image.image.size()) / row.image.image.devicePixelRatio();
            drawImage(painter, QPointF(14, y + (22 - size.height()) / 2), row.image, text);
        }
        QFont font("DejaVu Sans");
        font.setPointSizeF(row.titlePointSize > 0 ? row.titlePointSize * 0.75 : 13 * 0.75);
        font.setWeight(row.titleWeight == MenuFontWeight::medium ? QFont::Medium : QFont::Normal);
        painter.setFont(font);
        painter.setPen(row.titleColor && row.enabled ? *row.titleColor : text);
        painter.drawText(QRectF(34, y, 196, 22), Qt::AlignVCenter | Qt::AlignLeft, QString::fromStdString(row.title));
        if (!row.keyEquivalent.empty()) {
            painter.setPen(text);
            painter.drawText(QRectF(180, y, 48, 22), Qt::AlignVCenter | Qt::AlignRight,
                             QString::fromUtf8("⌘") + QString::fromStdString(row.keyEquivalent).toUpper());
        }
        y += 22;
    }
    return image;
}

// Counts pixels near a colour.
int countNear(const QImage& image, const QColor& colour, int tolerance = 30) {
    return testing::countPixels(image, image.rect(), [&](const QColor& c) {
        return std::abs(c.red() - colour.red()) < tolerance && std::abs(c.green() - colour.green()) < tolerance &&
               std::abs(c.blue() - colour.blue()) < tolerance;
    });
}

// Text needs a GUI application; the offscreen platform serves. Made and ended by each test: a static one would
// outlive Qt's own statics at exit.
struct StatusItemPictures : StatusItemFixture {
    int argc = 1;
    char name[24] = "ui_status_item_pictures";
    char* argv[2] = {name, nullptr};
    QGuiApplication application{argc, argv};
};

TEST_F(StatusItemPictures, TheIconOnLightAndDarkBarsInEveryState) {
    struct Case {
        const char* name;
        bool armed;
        bool pending;
    };
    const Case cases[] = {{"disarmed", false, false}, {"armed", true, false}, {"restore-pending", false, true}};
    const QColor accent = IconImages::kAccentIcon;
    QImage sheet(240 * kRatio, 24 * 6 * kRatio, QImage::Format_ARGB32_Premultiplied);
    sheet.setDevicePixelRatio(kRatio);
    sheet.fill(Qt::white);
    QPainter sheetPainter(&sheet);
    int row = 0;
    for (const Case& c : cases) {
        for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
            SCOPED_TRACE(std::string(c.name) + (appearance == Appearance::dark ? " dark" : " light"));
            arm.set(c.armed, c.pending);
            host.switchAppearance(appearance);
            const QImage strip = bar(host.currentImage, appearance);
            sheetPainter.drawImage(QPoint(0, row++ * 24), strip);
            // The icon's box at the right edge, in pixels.
            const QImage icon =
                strip.copy(QRect((240 - 10 - 21) * kRatio, (24 - 21) / 2 * kRatio, 21 * kRatio, 21 * kRatio));
            const int blue = countNear(icon, accent);
            const int ink = countNear(icon, textColour(appearance).toRgb(), 40);
            if (c.armed) {
                EXPECT_GT(blue, 300); // the tinted orb
                // The halo: white around the orb on a dark bar, black on a light one.
                int halo = 0;
                for (int y = 0; y < icon.height(); ++y) {
                    for (int x = 0; x < icon.width(); ++x) {
                        const QColor p = icon.pixelColor(x, y);
                        halo += appearance == Appearance::dark ? (p.red() > 200 && p.green() > 200 && p.blue() > 200)
                                                               : (p.red() < 120 && p.blue() < 120);
                    }
                }
                EXPECT_GT(halo, 150);
            } else {
                EXPECT_EQ(blue, 0); // a template takes the bar's text colour
                EXPECT_GT(ink, 100);
            }
        }
    }
    sheetPainter.end();
    ASSERT_TRUE(sheet.save(QString::fromStdString(screenshotPath("status-icons.png").string())));
}

TEST_F(StatusItemPictures, TheMenuOfEachStateWithTheArmedRowHighlighted) {
    struct Case {
        const char* file;
        bool armed;
        bool pending;
        bool staysArmed;
        Appearance appearance;
        bool highlight = true;
    };
    const Case cases[] = {
        {"status-menu-disarmed.png", false, false, false, Appearance::light},
        {"status-menu-armed.png", true, false, false, Appearance::light, false},
        {"status-menu-armed-highlighted.png", true, false, false, Appearance::light},
        {"status-menu-armed-stays-dark.png", true, false, true, Appearance::dark},
        {"status-menu-restore-pending.png", false, true, false, Appearance::light},
        {"status-menu-restore-pending-armed.png", true, true, false, Appearance::dark},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        preferences.set("staysArmed", c.staysArmed);
        arm.set(c.armed, c.pending);
        host.switchAppearance(c.appearance);
        host.clickLeft();
        ASSERT_TRUE(host.open);
        if (c.armed && c.highlight) {
            const auto armedRow = host.open->indexOf(c.staysArmed ? "Armed" : "Armed for Next Close");
            ASSERT_TRUE(armedRow);
            host.hover(*armedRow);
        }
        const QImage picture = menuPicture(*host.open, c.appearance);
        ASSERT_TRUE(picture.save(QString::fromStdString(screenshotPath(c.file).string())));
        // The highlighted armed row: white title and orb on the selection; otherwise both in the accent colour.
        if (c.armed && c.highlight) {
            EXPECT_GT(countNear(picture, QColor(0, 100, 225), 10), 2000);
            EXPECT_EQ(countNear(picture, IconImages::kAccentIcon, 10), 0);
        } else if (c.armed) {
            EXPECT_GT(countNear(picture, IconImages::kAccentIcon, 10), 100);
        }
        host.dismiss();
    }
}

// Armed while the lid is not held: the warning sign in the bar's text colour, and the menu's warning row above the
// armed row.
TEST_F(StatusItemPictures, TheLidNotHeldIconAndMenu) {
    arm.set(true, false, true);
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
        host.switchAppearance(appearance);
        const QImage strip = bar(host.currentImage, appearance);
        const QImage icon =
            strip.copy(QRect((240 - 10 - 21) * kRatio, (24 - 21) / 2 * kRatio, 21 * kRatio, 21 * kRatio));
        EXPECT_EQ(countNear(icon, IconImages::kAccentIcon), 0);
        EXPECT_GT(countNear(icon, textColour(appearance).toRgb(), 40), 100);
        ASSERT_TRUE(strip.save(
            QString::fromStdString(screenshotPath(appearance == Appearance::dark ? "status-icon-lid-not-held-dark.png"
                                                                                 : "status-icon-lid-not-held.png")
                                       .string())));
    }
    host.clickLeft();
    ASSERT_TRUE(host.open);
    EXPECT_EQ(host.open->items()[0].title, StatusItemController::kLidNotHeldRow);
    const QImage picture = menuPicture(*host.open, Appearance::dark);
    ASSERT_TRUE(picture.save(QString::fromStdString(screenshotPath("status-menu-lid-not-held.png").string())));
    host.dismiss();
}

} // namespace
} // namespace tavrin
