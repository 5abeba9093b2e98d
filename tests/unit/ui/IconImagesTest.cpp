#include "Tavrin/ui/IconImages.h"
#include "Tavrin/ui/ImageLibrary.h"
#include "fakes/TempDir.h"
#include "fakes/TestDirectories.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <set>

namespace tavrin {
namespace {

using namespace IconImages;

std::filesystem::path sourceResources() {
    return testing::sourceDirectory() / "resources";
}

// An opaque black square of `side` points, inset by `inset` points in a transparent image of `box` points.
MenuImage square(double box, double inset, double side, double ratio, bool isTemplate = true) {
    QImage image(static_cast<int>(box * ratio), static_cast<int>(box * ratio), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter(&image).fillRect(QRectF(inset, inset, side, side), Qt::black);
    return MenuImage{image, isTemplate, "shape"};
}

QColor at(const MenuImage& image, double xPoints, double yPoints) {
    const double r = image.image.devicePixelRatio();
    return image.image.pixelColor(static_cast<int>(xPoints * r), static_cast<int>(yPoints * r));
}

TEST(IconImagesTest, PadIconGrowsByTwiceTheMarginAndDrawsAtTheMargin) {
    for (const double ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        for (const bool isTemplate : {true, false}) {
            const MenuImage source = square(17, 0, 17, ratio, isTemplate);
            const MenuImage padded = padIcon(source, 2);
            EXPECT_EQ(padded.image.size(), QSize(21 * ratio, 21 * ratio));
            EXPECT_EQ(padded.image.devicePixelRatio(), ratio);
            EXPECT_EQ(padded.isTemplate, isTemplate);
            EXPECT_EQ(at(padded, 1.5, 1.5).alpha(), 0);   // the margin stays clear
            EXPECT_EQ(at(padded, 2.2, 2.2).alpha(), 255); // the source begins at (2, 2)
            EXPECT_EQ(at(padded, 18.8, 18.8).alpha(), 255);
            EXPECT_EQ(at(padded, 19.5, 19.5).alpha(), 0);
        }
    }
    EXPECT_TRUE(padIcon(MenuImage{}, 2).isNull());
}

TEST(IconImagesTest, TintColoursOnlyTheShapeSourceAtop) {
    // A half-transparent square in a clear box: the tint takes the shape's alpha and nothing outside it.
    QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter(&image).fillRect(QRect(3, 3, 4, 4), QColor(0, 0, 0, 128));
    const MenuImage tinted = tintShape(MenuImage{image, true, "x"}, kAccentIcon);
    EXPECT_FALSE(tinted.isTemplate);
    EXPECT_EQ(tinted.image.size(), QSize(10, 10));
    EXPECT_EQ(tinted.image.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(tinted.image.pixelColor(9, 5).alpha(), 0);
    const QColor inside = tinted.image.pixelColor(5, 5);
    EXPECT_NEAR(inside.alpha(), 128, 1);
    EXPECT_NEAR(inside.red(), 62, 2);
    EXPECT_NEAR(inside.green(), 108, 2);
    EXPECT_NEAR(inside.blue(), 224, 2);
}

TEST(IconImagesTest, HaloAddsFourPointsAndSurroundsTheTintInSixteenDirections) {
    const double ratio = 8;
    // One point-sized square at (2, 2) of a 5-point image: the halo copies sit at 1 point in 16 directions.
    const MenuImage source = square(5, 2, 1, ratio);
    const MenuImage result = tintIconWithHalo(source, kAccentIcon, QColor(255, 255, 255));
    EXPECT_FALSE(result.isTemplate);
    EXPECT_EQ(result.image.size(), QSize(9 * ratio, 9 * ratio));
    EXPECT_EQ(result.accessibilityDescription, "shape");

    // The tinted square itself, at (4, 4) in the result.
    const QColor centre = at(result, 4.5, 4.5);
    EXPECT_NEAR(centre.blue(), 224, 2);
    EXPECT_NEAR(centre.red(), 62, 2);
    // Each direction's copy reaches 0.9 point beyond the square along its ray, in the halo colour.
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        const double theta = i * 2 * std::numbers::pi / 16;
        // The square's edge along the ray plus most of the halo radius.
        const double reach = 0.5 / std::max(std::abs(std::cos(theta)), std::abs(std::sin(theta))) + 0.85;
        const QColor halo = at(result, 4.5 + std::cos(theta) * reach, 4.5 + std::sin(theta) * reach);
        EXPECT_GT(halo.alpha(), 200);
        EXPECT_GT(halo.red(), 240);
    }
    // Beyond the halo's reach: clear.
    for (const auto& [x, y] : {std::pair{4.5, 2.3}, {6.7, 4.5}, {2.3, 2.3}, {6.7, 6.7}}) {
        EXPECT_EQ(at(result, x, y).alpha(), 0) << x << "," << y;
    }
    // Without a halo colour the tinted shape is the result, at its own size.
    EXPECT_EQ(tintIconWithHalo(source, kAccentIcon, std::nullopt).image.size(), source.image.size());
}

TEST(IconImagesTest, HaloColourPerAppearance) {
    EXPECT_EQ(haloColor(Appearance::dark), QColor::fromRgbF(1, 1, 1, 0.9f));
    EXPECT_EQ(haloColor(Appearance::light), QColor::fromRgbF(0, 0, 0, 0.62f));
    EXPECT_EQ(kAccentIcon.toRgb().red(), 62);
    EXPECT_EQ(kAccentIcon.toRgb().green(), 108);
    EXPECT_EQ(kAccentIcon.toRgb().blue(), 224);
}

TEST(ImageLibraryTest, BundleImagesLoadAtAHeightAsTemplates) {
    const ImageLibrary library(sourceResources(), 2);
    for (const char* name : {"orb-active", "orb-inactive"}) {
        SCOPED_TRACE(name);
        for (const double height : {17.0, 14.0}) {
            const MenuImage image = library.bundleImage(name, height);
            ASSERT_FALSE(image.isNull());
            EXPECT_TRUE(image.isTemplate);
            EXPECT_EQ(image.image.size(), QSize(height * 2, height * 2)); // square artwork at ratio 2
            EXPECT_EQ(image.image.devicePixelRatio(), 2);
            EXPECT_GT(at(image, height / 2, height * 0.9).alpha(), 100); // the orb's lower rim has ink
        }
    }
    EXPECT_TRUE(library.bundleImage("no-such-image", 17).isNull());
    EXPECT_TRUE(ImageLibrary("/nonexistent", 1).bundleImage("orb-active", 17).isNull());
}

TEST(ImageLibraryTest, AWideImageKeepsItsProportionsRoundedToWholePoints) {
    const testing::TempDir temp("tavrin-images");
    const std::filesystem::path dir = temp.path();
    const auto write = [&](const char* name, const char* text) {
        FILE* f = std::fopen((dir / name).c_str(), "w");
        std::fputs(text, f);
        std::fclose(f);
    };
    write("wide.svg",
          R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 30 20"><rect width="30" height="20"/></svg>)");
    write("garbage.svg", "not an image at all");
    const ImageLibrary library(dir, 1);
    EXPECT_EQ(library.bundleImage("wide", 17).image.size(), QSize(26, 17)); // 25.5 rounds to 26
    EXPECT_TRUE(library.bundleImage("garbage", 17).isNull());
}

TEST(ImageLibraryTest, SymbolsAreTemplatesWithTheirDescription) {
    const ImageLibrary library("/nonexistent", 1);
    for (const char* name : {"exclamationmark.triangle.fill", "circle.fill", "circle"}) {
        SCOPED_TRACE(name);
        const MenuImage symbol = library.systemSymbol(name, "label", QSizeF(17, 17));
        ASSERT_FALSE(symbol.isNull());
        EXPECT_TRUE(symbol.isTemplate);
        EXPECT_EQ(symbol.accessibilityDescription, "label");
        EXPECT_EQ(symbol.image.size(), QSize(17, 17));
    }
    // The filled shapes have ink at their centre, the ring none; the triangle's mark is cut out near its middle.
    EXPECT_GT(library.systemSymbol("circle.fill", "", QSizeF(17, 17)).image.pixelColor(8, 8).alpha(), 200);
    EXPECT_EQ(library.systemSymbol("circle", "", QSizeF(17, 17)).image.pixelColor(8, 8).alpha(), 0);
    EXPECT_GT(library.systemSymbol("exclamationmark.triangle.fill", "", QSizeF(17, 17)).image.pixelColor(5, 13).alpha(),
              200);
    EXPECT_TRUE(library.systemSymbol("no.such.symbol", "", QSizeF(17, 17)).isNull());
}

} // namespace
} // namespace tavrin
