// Renders the walkthrough's clips frame by frame and its still pictures, for scripts/make-onboarding-clips to
// encode. Usage: tavrin-onboarding-art OUTPUT-DIRECTORY
// Writes OUTPUT/NAME/0000.png... per clip and OUTPUT/NAME.png per picture, and prints one line per clip:
// "clip NAME WIDTH HEIGHT FRAMES FPS".

#include "tools/onboarding-art/OnboardingArt.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QString>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tavrin-onboarding-art OUTPUT-DIRECTORY\n");
        return 2;
    }
    // Pictures only: no window is ever shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "tavrin-onboarding-art: cannot make %s\n", argv[1]);
        return 1;
    }
    using namespace tavrin::onboarding_art;
    for (const ClipSpec& spec : clips()) {
        const QString name = QString::fromLatin1(spec.name.data(), static_cast<qsizetype>(spec.name.size()));
        if (!out.mkpath(name)) {
            std::fprintf(stderr, "tavrin-onboarding-art: cannot make %s\n", qPrintable(out.filePath(name)));
            return 1;
        }
        for (int i = 0; i < spec.frames; ++i) {
            const QString file = out.filePath(QStringLiteral("%1/%2.png").arg(name).arg(i, 4, 10, QLatin1Char('0')));
            if (!renderClipFrame(spec.name, i).save(file)) {
                std::fprintf(stderr, "tavrin-onboarding-art: cannot write %s\n", qPrintable(file));
                return 1;
            }
        }
        std::printf("clip %s %d %d %d %d\n", qPrintable(name), spec.size.width(), spec.size.height(), spec.frames,
                    spec.fps);
    }
    for (const PictureSpec& spec : pictures()) {
        const QString name = QString::fromLatin1(spec.name.data(), static_cast<qsizetype>(spec.name.size()));
        const QString file = out.filePath(name + QStringLiteral(".png"));
        if (!renderPicture(spec.name).save(file)) {
            std::fprintf(stderr, "tavrin-onboarding-art: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
