// The floor for playing the walkthrough's clips: a bare QMediaPlayer per file into a QVideoWidget of the size the
// walkthrough gives it, looping, silent, in one window. Run by measure-walkthrough.sh, never by the test suite.
//   tavrin_bare_clip_player WIDTHxHEIGHT:FILE...

#include <QApplication>
#include <QMediaPlayer>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoWidget>
#include <QWidget>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare clip player"));
    auto* layout = new QVBoxLayout(&window);
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        const qsizetype colon = arg.indexOf(u':');
        const QStringList size = arg.left(colon).split(u'x');
        if (colon < 0 || size.size() != 2) {
            std::fprintf(stderr, "usage: tavrin_bare_clip_player WIDTHxHEIGHT:FILE...\n");
            return 2;
        }
        auto* video = new QVideoWidget(&window);
        video->setFixedSize(size[0].toInt(), size[1].toInt());
        layout->addWidget(video);
        auto* player = new QMediaPlayer(&window);
        player->setVideoOutput(video);
        player->setLoops(QMediaPlayer::Infinite);
        player->setSource(QUrl::fromLocalFile(arg.mid(colon + 1)));
        player->play();
    }
    window.show();
    return QApplication::exec();
}
