#include "tools/make-icns/IcnsFile.h"

#include "fakes/TempDir.h"

#include <QCoreApplication>
#include <QImage>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tavrin::icns {
namespace {

std::uint32_t bigEndian(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
           (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
}

// The images of a file, read as the icon file format gives them; none when a length does not add up.
std::optional<std::vector<Image>> read(const std::vector<std::uint8_t>& file) {
    if (file.size() < 8 || std::string(file.begin(), file.begin() + 4) != "icns" || bigEndian(file, 4) != file.size()) {
        return std::nullopt;
    }
    std::vector<Image> images;
    for (std::size_t at = 8; at < file.size();) {
        const std::uint32_t length = at + 8 <= file.size() ? bigEndian(file, at + 4) : 0;
        if (length < 8 || at + length > file.size()) {
            return std::nullopt;
        }
        images.push_back({std::string(file.begin() + at, file.begin() + at + 4),
                          std::vector<std::uint8_t>(file.begin() + at + 8, file.begin() + at + length)});
        at += length;
    }
    return images;
}

TEST(MacIconFile, TheContainerCarriesEachImageWithItsTypeAndLength) {
    const std::vector<Image> images{{"ic07", {1, 2, 3}}, {"ic10", {}}};
    const auto file = write(images);
    ASSERT_TRUE(file);
    EXPECT_EQ(*file, (std::vector<std::uint8_t>{'i', 'c', 'n', 's', 0, 0,   0,   27,  'i', 'c', '0', '7', 0, 0,
                                                0,   11,  1,   2,   3, 'i', 'c', '1', '0', 0,   0,   0,   8}));
    EXPECT_FALSE(write({{"ic7", {1}}}));
    EXPECT_FALSE(write({{"ic077", {1}}}));
}

// The tool draws the application icon into every size the Finder, the Dock and notifications ask for.
TEST(MacIconFile, TheToolDrawsEverySizeOfTheApplicationIcon) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    testing::TempDir dir{"tavrin-icns"};
    const std::string out = (dir.path() / "Tavrin.icns").string();
    const int status = QProcess::execute(QStringLiteral(TAVRIN_MAKE_ICNS),
                                         {QStringLiteral(TAVRIN_ICON_SVG), QString::fromStdString(out)});
    ASSERT_EQ(status, 0);
    std::ifstream in(out, std::ios::binary);
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto images = read(file);
    ASSERT_TRUE(images);
    ASSERT_EQ(images->size(), std::size(kSizes));
    for (std::size_t i = 0; i < images->size(); ++i) {
        const Image& image = (*images)[i];
        EXPECT_EQ(image.type, kSizes[i].type);
        const QImage png = QImage::fromData(image.png.data(), static_cast<int>(image.png.size()), "PNG");
        ASSERT_FALSE(png.isNull()) << image.type;
        EXPECT_EQ(png.size(), QSize(kSizes[i].pixels, kSizes[i].pixels)) << image.type;
        // Drawn, not blank: the tile's centre is opaque.
        EXPECT_EQ(qAlpha(png.pixel(png.width() / 2, png.height() / 2)), 255) << image.type;
    }

    EXPECT_NE(
        QProcess::execute(QStringLiteral(TAVRIN_MAKE_ICNS),
                          {QString::fromStdString((dir.path() / "missing.svg").string()), QString::fromStdString(out)}),
        0);
}

} // namespace
} // namespace tavrin::icns
