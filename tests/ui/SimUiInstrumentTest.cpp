#include "platform/sim/SimPlatform.h"
#include "platform/sim/ui/SimScreenCapture.h"
#include "process/TavrinSimProcess.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSlider>
#include <QTabBar>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <unistd.h>

namespace tavrin {
namespace {

using ::testing::HasSubstr;

// A widget that counts the pointer's comings and goings.
class PointerProbe : public QLabel {
public:
    using QLabel::QLabel;
    int enters = 0;
    int leaves = 0;

protected:
    void enterEvent(QEnterEvent* e) override {
        ++enters;
        QLabel::enterEvent(e);
    }
    void leaveEvent(QEvent* e) override {
        ++leaves;
        QLabel::leaveEvent(e);
    }
};

// A window that refuses to close, as one with unsaved changes might.
class StubbornWindow : public QWidget {
protected:
    void closeEvent(QCloseEvent* e) override { e->ignore(); }
};

// The simulated MacBook's platform in this process under a widget application, driven by the real tavrin-sim.
class SimUiInstrumentTest : public ::testing::Test {
protected:
    int argc = 1;
    char name[8] = "test";
    char* argv[2] = {name, nullptr};
    QApplication app{argc, argv};
    testing::SimTestDir dir;
    std::unique_ptr<Platform> platform;

    void SetUp() override {
        PlatformResult created = createSimPlatform(dir.state());
        ASSERT_TRUE(created.platform) << created.error;
        platform = std::move(created.platform);
    }

    testing::TavrinSimRun sim(const std::vector<std::string>& args) {
        return testing::runTavrinSim(dir, args, [] {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            ::usleep(1000);
        });
    }
    std::string simOut(const std::vector<std::string>& args) {
        const testing::TavrinSimRun run = sim(args);
        EXPECT_EQ(run.status, 0) << args.front() << " " << args.back() << ": " << run.err;
        return run.out;
    }

    static std::unique_ptr<QWidget> window(const QString& title, QRect geometry) {
        auto w = std::make_unique<QWidget>();
        w->setWindowTitle(title);
        w->setGeometry(geometry);
        return w;
    }
    static void show(QWidget& w) {
        w.show();
        w.activateWindow();
        QApplication::processEvents();
    }
};

// One window with a control of every role, a hidden window and widgets the walk must leave out.
struct Gallery {
    std::unique_ptr<QWidget> w = std::make_unique<QWidget>();
    QPushButton* arm = new QPushButton("Arm");
    QPushButton* later = new QPushButton("Later");
    QPushButton* hidden = new QPushButton("Hidden");
    QCheckBox* rightClick = new QCheckBox("Arm with right-click");
    QSlider* threshold = new QSlider(Qt::Horizontal);
    QTabBar* tabs = new QTabBar;
    QLabel* link = new QLabel("<a href=\"log\">Open the log</a>");
    QLabel* orb = new QLabel;
    QLineEdit* field = new QLineEdit("typed\ttext");
    QWidget* custom = new QWidget;
    QWidget* dots = new QWidget;
    QWidget* decoration = new QWidget;
    int armClicks = 0;
    QString linkActivated;

    Gallery() {
        w->setWindowTitle("Gallery");
        auto* layout = new QVBoxLayout(w.get());
        later->setEnabled(false);
        rightClick->setChecked(true);
        threshold->setAccessibleName("Battery threshold");
        threshold->setRange(5, 50);
        threshold->setValue(20);
        threshold->setMinimumWidth(300);
        for (const char* t : {"Arming", "General", "About"}) {
            tabs->addTab(t);
        }
        tabs->setCurrentIndex(1);
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::blue);
        orb->setPixmap(pixmap);
        orb->setAccessibleName("orb");
        custom->setProperty("tavrinRole", "switch");
        custom->setProperty("tavrinText", "Launch at login");
        custom->setProperty("checked", true);
        custom->setFixedSize(40, 20);
        // A picture that reports its own state, without enabled or disabled.
        dots->setProperty("tavrinRole", "dots");
        dots->setProperty("tavrinText", "4");
        dots->setProperty("tavrinStates", QStringList{"active 2"});
        dots->setFixedSize(57, 6);
        // Left out itself, its children still read.
        decoration->setProperty("tavrinRole", "none");
        auto* inner = new QVBoxLayout(decoration);
        inner->addWidget(new QLabel("Inside decoration"));
        for (QWidget* c :
             std::initializer_list<QWidget*>{arm, later, hidden, rightClick, threshold, tabs, new QLabel("Plain words"),
                                             link, orb, field, custom, dots, decoration}) {
            layout->addWidget(c);
        }
        hidden->hide();
        QObject::connect(arm, &QPushButton::clicked, [this] { ++armClicks; });
        QObject::connect(link, &QLabel::linkActivated, [this](const QString& l) { linkActivated = l; });
        w->move(40, 60);
    }
};

TEST_F(SimUiInstrumentTest, ListsWindowsAndTheVisibleControlsWithTheirRolesAndStates) {
    Gallery gallery;
    auto hiddenWindow = window("Hidden Window", QRect(10, 10, 200, 100));
    show(*gallery.w);

    const QRect frame = gallery.w->frameGeometry();
    EXPECT_EQ(simOut({"ui", "windows"}), QString("Gallery\tvisible 1\tkey 1\t%1 %2 %3 %4\n"
                                                 "Hidden Window\tvisible 0\tkey 0\t10 10 200 100\n")
                                             .arg(frame.x())
                                             .arg(frame.y())
                                             .arg(frame.width())
                                             .arg(frame.height())
                                             .toStdString());
    const std::string tree = "button\tArm\tenabled\n"
                             "button\tLater\tdisabled\n"
                             "switch\tArm with right-click\tenabled\ton\n"
                             "slider\tBattery threshold\tenabled\tvalue 20\n"
                             "tab\tArming\tenabled\n"
                             "tab\tGeneral\tenabled\tselected\n"
                             "tab\tAbout\tenabled\n"
                             "label\tPlain words\tenabled\n"
                             "link\tOpen the log\tenabled\n"
                             "image\torb\tenabled\n"
                             "field\ttyped\\ttext\tenabled\n"
                             "switch\tLaunch at login\tenabled\ton\n"
                             "dots\t4\tactive 2\n"
                             "label\tInside decoration\tenabled\n";
    EXPECT_EQ(simOut({"ui", "tree", "Gallery"}), tree);
    EXPECT_EQ(simOut({"ui", "tree"}), tree) << "without a title: every visible window";

    // A field holding a long report shows its start only, so the listing stays one message.
    gallery.field->setText(QString(200000, 'r'));
    EXPECT_THAT(simOut({"ui", "tree", "Gallery"}), HasSubstr("field\t" + std::string(1000, 'r') + "…\tenabled\n"));

    const testing::TavrinSimRun missing = sim({"ui", "tree", "Nowhere"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_THAT(missing.err, HasSubstr("no window 'Nowhere'"));
    const testing::TavrinSimRun closed = sim({"ui", "tree", "Hidden Window"});
    EXPECT_EQ(closed.status, 1);
    EXPECT_THAT(closed.err, HasSubstr("window 'Hidden Window' is not open"));
}

TEST_F(SimUiInstrumentTest, PressClicksThroughTheWidgetsAndRefusesWhatAPersonCannotPress) {
    Gallery gallery;
    show(*gallery.w);

    EXPECT_EQ(sim({"ui", "press", "Arm"}).status, 0);
    EXPECT_EQ(gallery.armClicks, 1);
    EXPECT_EQ(sim({"ui", "press", "Arm with right-click"}).status, 0);
    EXPECT_FALSE(gallery.rightClick->isChecked());
    EXPECT_EQ(sim({"ui", "press", "About"}).status, 0);
    EXPECT_EQ(gallery.tabs->currentIndex(), 2);
    EXPECT_EQ(sim({"ui", "press", "Open the log"}).status, 0);
    EXPECT_EQ(gallery.linkActivated, "log");

    struct Refusal {
        std::vector<std::string> args;
        std::string message;
    };
    for (const Refusal& r : std::vector<Refusal>{
             {{"ui", "press", "Later"}, "'Later' is disabled"},
             {{"ui", "press", "Hidden"}, "no control 'Hidden'"},
             {{"ui", "press", "Nope"}, "no control 'Nope'"},
             {{"ui", "press", "Arm", "--window", "Elsewhere"}, "no window 'Elsewhere'"},
         }) {
        const testing::TavrinSimRun run = sim(r.args);
        EXPECT_EQ(run.status, 1) << r.message;
        EXPECT_THAT(run.err, HasSubstr(r.message));
    }
    EXPECT_EQ(gallery.armClicks, 1);
}

TEST_F(SimUiInstrumentTest, PressInANamedWindowReachesThatWindowsButton) {
    int first = 0;
    int second = 0;
    auto a = window("First", QRect(0, 0, 200, 80));
    auto b = window("Second", QRect(220, 0, 200, 80));
    auto* okA = new QPushButton("OK", a.get());
    auto* okB = new QPushButton("OK", b.get());
    QObject::connect(okA, &QPushButton::clicked, [&] { ++first; });
    QObject::connect(okB, &QPushButton::clicked, [&] { ++second; });
    show(*a);
    show(*b);
    ASSERT_TRUE(b->isActiveWindow());

    EXPECT_EQ(sim({"ui", "press", "OK", "--window", "First"}).status, 0);
    EXPECT_EQ(first, 1);
    EXPECT_TRUE(a->isActiveWindow()) << "a click makes its window key";
    EXPECT_EQ(sim({"ui", "press", "OK"}).status, 0);
    EXPECT_EQ(first, 2) << "without a window: the key window's control first";
    EXPECT_EQ(second, 0);
}

TEST_F(SimUiInstrumentTest, SetDragsASliderToTheValueOrSaysWhereItStops) {
    Gallery gallery;
    // The threshold takes multiples of 5 only, as a slider restricted to its tick marks does.
    QObject::connect(gallery.threshold, &QSlider::valueChanged, gallery.threshold,
                     [s = gallery.threshold](int v) { s->setValue((v + 2) / 5 * 5); });
    int moves = 0;
    QObject::connect(gallery.threshold, &QSlider::sliderMoved, [&] { ++moves; });
    show(*gallery.w);

    EXPECT_EQ(sim({"ui", "set", "Battery threshold", "35"}).status, 0);
    EXPECT_EQ(gallery.threshold->value(), 35);
    EXPECT_GT(moves, 0) << "the handle was dragged";
    EXPECT_THAT(simOut({"ui", "tree", "Gallery"}), HasSubstr("slider\tBattery threshold\tenabled\tvalue 35\n"));
    EXPECT_EQ(sim({"ui", "set", "Battery threshold", "5"}).status, 0);
    EXPECT_EQ(gallery.threshold->value(), 5);

    struct Refusal {
        std::vector<std::string> args;
        std::string message;
    };
    for (const Refusal& r : std::vector<Refusal>{
             {{"ui", "set", "Battery threshold", "17"}, "stops at"},
             {{"ui", "set", "Battery threshold", "51"}, "outside 5...50"},
             {{"ui", "set", "Arm", "3"}, "'Arm' is a button, not a slider"},
             {{"ui", "set", "Nope", "3"}, "no control 'Nope'"},
         }) {
        const testing::TavrinSimRun run = sim(r.args);
        EXPECT_EQ(run.status, 1) << r.message;
        EXPECT_THAT(run.err, HasSubstr(r.message));
    }
    EXPECT_EQ(sim({"ui", "set", "Battery threshold", "many"}).status, 2);
}

TEST_F(SimUiInstrumentTest, HoverEntersTheControlLeavesThePreviousOneAndShowsTheTooltip) {
    auto w = window("Hover", QRect(0, 0, 300, 120));
    auto* layout = new QVBoxLayout(w.get());
    auto* a = new PointerProbe("Alpha");
    auto* b = new PointerProbe("Beta");
    b->setToolTip("Beta explains itself");
    layout->addWidget(a);
    layout->addWidget(b);
    show(*w);

    EXPECT_EQ(sim({"ui", "hover", "Alpha"}).status, 0);
    EXPECT_EQ(a->enters, 1);
    EXPECT_TRUE(a->underMouse());
    EXPECT_EQ(sim({"ui", "hover", "Beta"}).status, 0);
    EXPECT_EQ(a->leaves, 1);
    EXPECT_FALSE(a->underMouse());
    EXPECT_EQ(b->enters, 1);
    EXPECT_TRUE(b->underMouse());
    EXPECT_EQ(QToolTip::text(), "Beta explains itself");
}

TEST_F(SimUiInstrumentTest, KeysGoToTheKeyWindowAndCloseAsksTheWindow) {
    for (const auto& [key, expected] :
         {std::pair{"return", QDialog::Accepted}, std::pair{"escape", QDialog::Rejected}}) {
        QDialog dialog;
        dialog.setWindowTitle("Confirm");
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, &dialog);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        buttons->button(QDialogButtonBox::Save)->setDefault(true);
        int result = -1;
        QObject::connect(&dialog, &QDialog::finished, [&](int r) { result = r; });
        show(dialog);
        EXPECT_EQ(sim({"ui", "key", key}).status, 0) << key;
        EXPECT_EQ(result, expected) << key;
        EXPECT_FALSE(dialog.isVisible()) << key;
    }
    EXPECT_EQ(sim({"ui", "key", "space"}).status, 2);

    auto plain = window("Plain", QRect(0, 0, 200, 100));
    StubbornWindow stubborn;
    stubborn.setWindowTitle("Stubborn");
    show(*plain);
    show(stubborn);
    EXPECT_EQ(sim({"ui", "close", "Plain"}).status, 0);
    EXPECT_FALSE(plain->isVisible());
    const testing::TavrinSimRun refused = sim({"ui", "close", "Stubborn"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.err, HasSubstr("window 'Stubborn' stayed open"));
    EXPECT_TRUE(stubborn.isVisible());
    EXPECT_EQ(sim({"ui", "close", "Plain"}).status, 1) << "already closed";
}

// A button that runs a modal dialog's own event loop does not hold tavrin-sim up: the press is answered from inside
// the loop, and the next commands reach the dialog. tavrin-sim runs from another thread here, because this thread
// sits in the dialog's loop like the application's would.
TEST_F(SimUiInstrumentTest, PressAnswersWhileAModalDialogRuns) {
    auto w = window("Main", QRect(0, 0, 200, 100));
    auto* open = new QPushButton("Ask", w.get());
    int result = -1;
    QObject::connect(open, &QPushButton::clicked, [&] {
        QDialog dialog;
        dialog.setWindowTitle("Question");
        result = dialog.exec();
    });
    show(*w);
    std::vector<testing::TavrinSimRun> runs;
    std::atomic<bool> done = false;
    std::thread driver([&] {
        const auto blocking = [] { ::usleep(2000); };
        for (const auto& args : std::vector<std::vector<std::string>>{
                 {"ui", "press", "Ask"}, {"ui", "windows"}, {"ui", "press", "Ask"}, {"ui", "key", "escape"}}) {
            runs.push_back(testing::runTavrinSim(dir, args, blocking));
        }
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 20000));
    driver.join();
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0].status, 0);
    EXPECT_THAT(runs[1].out, HasSubstr("Question\tvisible 1\tkey 1"));
    EXPECT_EQ(runs[2].status, 1);
    EXPECT_THAT(runs[2].err, HasSubstr("is behind the modal window 'Question'"));
    EXPECT_EQ(runs[3].status, 0);
    EXPECT_EQ(result, QDialog::Rejected);
}

// Pictures come back as drawn: one window alone, or the whole screen with the window at its place.
TEST_F(SimUiInstrumentTest, ScreenshotsAreThePixelsTheWidgetsDraw) {
    auto w = window("Red", QRect(100, 120, 300, 200));
    w->setAutoFillBackground(true);
    QPalette palette = w->palette();
    palette.setColor(QPalette::Window, Qt::red);
    w->setPalette(palette);
    show(*w);

    const std::string windowFile = dir.root() + "/red.png";
    ASSERT_EQ(sim({"ui", "screenshot", "Red", windowFile}).status, 0);
    QImage shot(QString::fromStdString(windowFile));
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.size(), QSize(300, 200));
    EXPECT_EQ(shot.pixelColor(150, 100), QColor(Qt::red));

    const std::string screenFile = dir.root() + "/screen.png";
    ASSERT_EQ(sim({"screen", screenFile}).status, 0);
    QImage screen(QString::fromStdString(screenFile));
    ASSERT_FALSE(screen.isNull());
    EXPECT_EQ(screen.size(), QGuiApplication::primaryScreen()->geometry().size());
    const QPoint origin = w->geometry().topLeft();
    EXPECT_EQ(screen.pixelColor(origin + QPoint(1, 1)), QColor(Qt::red));
    EXPECT_EQ(screen.pixelColor(origin + QPoint(298, 198)), QColor(Qt::red));
    EXPECT_EQ(screen.pixel(origin + QPoint(-2, -2)), SimScreenCapture::desktopColour);
    EXPECT_EQ(screen.pixel(origin + QPoint(301, 201)), SimScreenCapture::desktopColour);

    // The window brought forward last is in front where two overlap.
    auto blue = window("Blue", QRect(250, 220, 200, 200));
    blue->setAutoFillBackground(true);
    palette.setColor(QPalette::Window, Qt::blue);
    blue->setPalette(palette);
    show(*blue);
    const QPoint overlap(300, 260);
    ASSERT_EQ(sim({"screen", screenFile}).status, 0);
    EXPECT_EQ(QImage(QString::fromStdString(screenFile)).pixelColor(overlap), QColor(Qt::blue));
    w->raise();
    w->activateWindow();
    ASSERT_EQ(sim({"screen", screenFile}).status, 0);
    EXPECT_EQ(QImage(QString::fromStdString(screenFile)).pixelColor(overlap), QColor(Qt::red));

    for (const auto& args : std::vector<std::vector<std::string>>{{"ui", "screenshot", "Nowhere", windowFile},
                                                                  {"screen", dir.root() + "/no/such/dir/x.png"}}) {
        EXPECT_EQ(sim(args).status, 1) << args[1];
    }
}

// Noise does not compress: the picture is far larger than one channel message and arrives in pieces.
TEST_F(SimUiInstrumentTest, LargePicturesArriveWholeInPieces) {
    QImage noise(640, 400, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < noise.height(); ++y) {
        for (int x = 0; x < noise.width(); ++x) {
            noise.setPixel(x, y, 0xff000000u | (random.generate() & 0xffffffu));
        }
    }
    auto w = window("Noise", QRect(0, 0, 640, 400));
    auto* label = new QLabel(w.get());
    label->setPixmap(QPixmap::fromImage(noise));
    label->setGeometry(0, 0, 640, 400);
    show(*w);

    const std::string file = dir.root() + "/noise.png";
    ASSERT_EQ(sim({"ui", "screenshot", "Noise", file}).status, 0);
    const QImage shot(QString::fromStdString(file));
    EXPECT_GT(testing::slurp(file).size(), 10u * 64 * 1024);
    EXPECT_EQ(shot.convertToFormat(QImage::Format_RGB32), noise);
}

TEST_F(SimUiInstrumentTest, BeepsPasteboardAndAnnouncementsAreSeenByTavrinSim) {
    EXPECT_EQ(simOut({"announcements"}), "");
    platform->announcements->announce("Welcome", AccessibilityAnnouncements::highPriority);
    platform->announcements->announce("Two\nlines", 50);
    EXPECT_EQ(simOut({"announcements"}), "Welcome\tpriority 90\nTwo lines\tpriority 50\n");

    EXPECT_EQ(simOut({"beeps"}), "0\n");
    platform->systemBeep->beep();
    platform->systemBeep->beep();
    EXPECT_EQ(simOut({"beeps"}), "2\n");

    EXPECT_EQ(simOut({"pasteboard"}), "");
    ASSERT_TRUE(platform->pasteboard->setText("report\tline one\nline two\n"));
    EXPECT_EQ(simOut({"pasteboard"}), "report\tline one\nline two\n");
    EXPECT_FALSE(platform->pasteboard->setText(std::string(512 * 1024, 'x'))) << "too large for the pasteboard";
    EXPECT_EQ(platform->pasteboard->text(), "report\tline one\nline two\n") << "a refused text loses nothing";
    EXPECT_EQ(sim({"pasteboard", "set", "from outside"}).status, 0);
    EXPECT_EQ(platform->pasteboard->text(), "from outside");
}

TEST_F(SimUiInstrumentTest, WrongArgumentsGetUsageAndNoListenerFails) {
    for (const auto& args : std::vector<std::vector<std::string>>{{"ui"},
                                                                  {"ui", "frobnicate"},
                                                                  {"ui", "windows", "extra"},
                                                                  {"ui", "press"},
                                                                  {"ui", "press", "A", "--window"},
                                                                  {"ui", "screenshot", "Title"},
                                                                  {"screen"},
                                                                  {"beeps", "loud"}}) {
        const testing::TavrinSimRun run = sim(args);
        EXPECT_EQ(run.status, 2) << args.back();
        EXPECT_THAT(run.err, HasSubstr("usage")) << args.back();
    }
    platform.reset();
    const testing::TavrinSimRun run = sim({"ui", "windows"});
    EXPECT_EQ(run.status, 1);
}

} // namespace
} // namespace tavrin
