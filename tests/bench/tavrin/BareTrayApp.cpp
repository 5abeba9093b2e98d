// The floor a launch to the status item is compared with: a bare Qt tray application, which shows a tray icon and
// prints CLOCK_MONOTONIC in nanoseconds at its first event-loop turn, then runs until it is ended. With --window it
// also shows a frameless strip the size of the simulated menu bar, so that its first drawing can be timed as the
// application's is.
//   tavrin_bare_tray_app [--window]
#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <ctime>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::black);
    QSystemTrayIcon icon{QIcon(pixmap)};
    icon.show();
    QWidget strip(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    if (argc > 1 && std::strcmp(argv[1], "--window") == 0) {
        strip.setGeometry(0, 0, app.primaryScreen()->geometry().width(), 24);
        strip.show();
    }
    QTimer::singleShot(0, [] {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::printf("%lld\n", static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec);
        std::fflush(stdout);
    });
    return QApplication::exec();
}
