// make-icns: draws the application icon's SVG into every size of a Mac icon file, for the bundle's resources.
//   make-icns IN.svg OUT.icns

#include "tools/make-icns/IcnsFile.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QSvgRenderer>

#include <cstdio>

// Returns 2 for wrong usage and 1 when reading, encoding or writing fails. All images are encoded
// in memory before the output is opened.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make-icns IN.svg OUT.icns\n");
        return 2;
    }
    // No display is needed to draw into an image.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform is chosen in this constructor, so the variable has to be set before it.
    QGuiApplication application(argc, argv);
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "make-icns: cannot draw %s\n", argv[1]);
        return 1;
    }
    std::vector<tavrin::icns::Image> images;
    // Types that share a pixel size, such as ic11 and icp5 at 32, each get their own entry.
    for (const auto& size : tavrin::icns::kSizes) {
        QImage image(size.pixels, size.pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        // Ended explicitly so that drawing is finished before the image is saved.
        painter.end();
        QByteArray png;
        QBuffer buffer(&png);
        if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
            std::fprintf(stderr, "make-icns: cannot encode the %d-pixel image\n", size.pixels);
            return 1;
        }
        images.push_back({size.type, std::vector<std::uint8_t>(png.begin(), png.end())});
    }
    const auto file = tavrin::icns::write(images);
    QSaveFile out(QString::fromLocal8Bit(argv[2]));
    // The order matters: file is tested before it is dereferenced, and QSaveFile replaces the
    // target only at commit(), so a failed write leaves an existing file as it was.
    if (!file || !out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        out.write(reinterpret_cast<const char*>(file->data()), static_cast<qint64>(file->size())) !=
            static_cast<qint64>(file->size()) ||
        !out.commit()) {
        std::fprintf(stderr, "make-icns: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
