// The walkthrough's clips through the real Qt Multimedia and GStreamer: the committed files decode to our drawings,
// have a player only while their step is seen, hold their first frame under reduced motion and fall back to their
// poster when they cannot be decoded. Offscreen; the decoding runs in real time on GStreamer's threads.

#include "Tavrin/onboarding/ClosedLaptopView.h"
#include "Tavrin/onboarding/OnboardingAnimationView.h"
#include "Tavrin/onboarding/OnboardingContainerViewController.h"
#include "Tavrin/onboarding/OnboardingWindowController.h"
#include "fakes/TestDirectories.h"
#include "platform/sim/ui/SimWidgetTree.h"
#include "tests/fakes/TempDir.h"
#include "tests/fakes/VirtualTime.h"
#include "tools/onboarding-art/OnboardingArt.h"
#include "unit/tavrin/AppFakes.h"

#include <QApplication>
#include <QImage>
#include <QImageReader>
#include <QMediaPlayer>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tavrin {
namespace {

using testing::TempDir;

std::filesystem::path committed() {
    return testing::sourceDirectory() / "resources/onboarding";
}

QString qstr(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// How far apart two pictures of the same scene are: both brought to a coarse grid, the mean and the largest
// difference of a channel over its cells (0...255). Coarse enough for the codec's blur and chroma, fine enough
// for a key that is lit or not, a lid that is open or shut.
struct Difference {
    double mean = 0;
    int largest = 0;
};
Difference difference(const QImage& a, const QImage& b) {
    const QSize grid(52, 26);
    const QImage x =
        a.convertToFormat(QImage::Format_RGB32).scaled(grid, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage y =
        b.convertToFormat(QImage::Format_RGB32).scaled(grid, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    Difference d;
    long total = 0;
    for (int j = 0; j < grid.height(); ++j) {
        for (int i = 0; i < grid.width(); ++i) {
            const QRgb p = x.pixel(i, j);
            const QRgb q = y.pixel(i, j);
            for (const int delta : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) {
                total += std::abs(delta);
                d.largest = std::max(d.largest, std::abs(delta));
            }
        }
    }
    d.mean = static_cast<double>(total) / (grid.width() * grid.height() * 3);
    return d;
}

std::vector<OnboardingAnimationView*> clipsOf(QWidget* page) {
    std::vector<OnboardingAnimationView*> clips;
    for (QWidget* w : page->findChildren<QWidget*>()) {
        if (auto* clip = dynamic_cast<OnboardingAnimationView*>(w)) {
            clips.push_back(clip);
        }
    }
    return clips;
}

bool firstFrameArrives(const OnboardingAnimationView& clip) {
    return QTest::qWaitFor([&] { return !clip.currentFrame().isNull(); }, 10000);
}

// The players of a view, those let go but not yet deleted among them.
bool playersGone(const OnboardingAnimationView& clip) {
    return QTest::qWaitFor([&] { return clip.findChildren<QMediaPlayer*>().isEmpty(); }, 5000);
}

struct OnboardingClipTest : ::testing::Test {
    int argc = 1;
    char name[24] = "ui_onboarding_clips";
    char* argv[2] = {name, nullptr};
    QApplication application{argc, argv};
    testing::MemoryPreferences preferences;
    testing::VirtualTime time;
    bool reduceMotion = false;

    std::unique_ptr<OnboardingWindowController> window(const std::filesystem::path& resources) {
        auto wc = std::make_unique<OnboardingWindowController>(
            OnboardingWindowController::Mode::review,
            OnboardingContainerViewController::Dependencies{.steps = {.tuning = nullptr,
                                                                      .resourcesDirectory = resources,
                                                                      .reduceMotion = [this] { return reduceMotion; }},
                                                            .preferences = preferences,
                                                            .scheduler = time,
                                                            .announce = {}},
            [] {});
        wc->showWindow();
        return wc;
    }
    void go(OnboardingContainerViewController& c, OnboardingStep step) { c.jumpTo(step); }
    // Waits for a failing clip to reach its fallback, letting the pauses before its retries pass.
    bool untilGivenUp(const OnboardingAnimationView& clip, OnboardingAnimationView::State fallback) {
        return QTest::qWaitFor(
            [&] {
                time.advance(std::chrono::milliseconds(150));
                return clip.state() == fallback;
            },
            10000);
    }
    // The clips' lines of the ui tree: role, name and state.
    static QStringList videoLines(QWidget* window) {
        QStringList lines;
        for (const SimUiControl& c : SimWidgetTree::controls(window)) {
            if (c.role == "video") {
                lines << c.role + '\t' + c.text + '\t' + c.states.join('\t');
            }
        }
        return lines;
    }
};

TEST_F(OnboardingClipTest, TheCommittedClipsDecodeUnderGStreamerToOurDrawings) {
    for (const auto& art : onboarding_art::clips()) {
        SCOPED_TRACE(std::string(art.name));
        const auto file = committed() / (std::string(art.name) + "." + OnboardingAnimationView::kClipType);
        // Reduced motion: the player holds the first frame.
        OnboardingAnimationView clip(qstr(art.name), file, {}, QStringLiteral("clip"), [] { return true; });
        EXPECT_FALSE(clip.hasPlayer()) << "a player before the clip is asked to play";
        clip.play();
        ASSERT_TRUE(firstFrameArrives(clip)) << "no frame decoded from " << file;
        EXPECT_EQ(clip.state(), OnboardingAnimationView::State::paused);
        ASSERT_EQ(clip.currentFrame().size(), art.size);
        const Difference d = difference(clip.currentFrame(), onboarding_art::renderClipFrame(art.name, 0));
        EXPECT_LT(d.mean, 4.0);
        EXPECT_LT(d.largest, 40);
        // And not just any frame of it: half way round the key is up, the lid elsewhere (the closed laptop only
        // breathes, so it is left out).
        if (art.name != "tavrin-closed") {
            const Difference later =
                difference(clip.currentFrame(), onboarding_art::renderClipFrame(art.name, art.frames / 2));
            EXPECT_GT(later.mean, d.mean + 1.0) << "frame 0 and the middle of the loop look alike";
        }
    }
    for (const auto& art : onboarding_art::pictures()) {
        SCOPED_TRACE(std::string(art.name));
        const QImage picture(QString::fromStdString((committed() / (std::string(art.name) + ".png")).string()));
        ASSERT_EQ(picture.size(), art.size);
        EXPECT_LT(difference(picture, onboarding_art::renderPicture(art.name)).mean, 1.0)
            << "the committed picture is not what the art tool draws: rerun scripts/make-onboarding-clips";
    }
}

TEST_F(OnboardingClipTest, AClipThatStopsWithAnErrorGetsTwoFreshPlayersBeforeItsPosterStandsIn) {
    using namespace std::chrono_literals;
    TempDir dir{"tavrin-clip-retry"};
    // Not there yet when the first player opens it: a stream error as GStreamer reports any other.
    const auto file = dir.path() / "tavrin-lidclose.webm";
    OnboardingAnimationView clip(QStringLiteral("tavrin-lidclose"), file, {}, QStringLiteral("clip"), {}, &time);
    clip.play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return time.pendingTimers() == 1; }, 10000)) << "no retry after the error";
    EXPECT_EQ(clip.state(), OnboardingAnimationView::State::playing) << "a retry is not a fallback";
    std::filesystem::copy_file(committed() / "tavrin-lidclose.webm", file);
    time.advance(150ms);
    ASSERT_TRUE(firstFrameArrives(clip));
    ASSERT_TRUE(QTest::qWaitFor([&] { return clip.position() > 200; }, 10000)) << "the fresh player plays on";

    // One that never opens is given up after its two retries.
    OnboardingAnimationView missing(QStringLiteral("tavrin-option"), dir.path() / "nothing.webm", {},
                                    QStringLiteral("clip"), {}, &time);
    missing.play();
    int retries = 0;
    while (missing.state() != OnboardingAnimationView::State::empty && retries < 5) {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return time.pendingTimers() == 1 || missing.state() == OnboardingAnimationView::State::empty; },
            10000));
        if (time.pendingTimers() == 1) {
            ++retries;
            time.advance(150ms);
        }
    }
    EXPECT_EQ(retries, 2);
    EXPECT_EQ(missing.state(), OnboardingAnimationView::State::empty);
    EXPECT_EQ(time.pendingTimers(), 0u);
}

TEST_F(OnboardingClipTest, ClipsHaveAPlayerOnlyWhileTheirStepIsSeenAndRestartFromTheBeginning) {
    auto wc = window(committed());
    OnboardingContainerViewController& c = *wc->container();
    // The next steps are made ahead, their clips without players.
    time.advance(std::chrono::milliseconds(0));
    const auto early = clipsOf(wc->window());
    ASSERT_EQ(early.size(), 3u);
    for (auto* clip : early) {
        EXPECT_FALSE(clip->hasPlayer()) << clip->resource().toStdString();
    }
    go(c, OnboardingStep::howItWorks);
    const auto how = clipsOf(c.currentChild());
    ASSERT_EQ(how.size(), 2u);
    for (auto* clip : how) {
        EXPECT_EQ(clip->state(), OnboardingAnimationView::State::playing) << clip->resource().toStdString();
        EXPECT_TRUE(clip->hasPlayer());
    }
    EXPECT_EQ(videoLines(wc->window()),
              QStringList({"video\ttavrin-option\tplaying", "video\ttavrin-lidclose\tplaying"}));
    // Let both run well into their loops.
    ASSERT_TRUE(QTest::qWaitFor([&] { return how[0]->position() > 600 && how[1]->position() > 600; }, 10000));

    go(c, OnboardingStep::screenDark);
    for (auto* clip : how) {
        SCOPED_TRACE(clip->resource().toStdString());
        EXPECT_EQ(clip->state(), OnboardingAnimationView::State::paused);
        EXPECT_TRUE(playersGone(*clip)) << "the step's player outlives it";
        // What stays is the loop's start, where the next visit begins.
        EXPECT_LT(
            difference(clip->currentFrame(), onboarding_art::renderClipFrame(clip->resource().toStdString(), 0)).mean,
            4.0);
    }
    const auto dark = clipsOf(c.currentChild());
    ASSERT_EQ(dark.size(), 1u);
    EXPECT_EQ(dark[0]->resource(), "tavrin-closed");
    EXPECT_EQ(dark[0]->size(), QSize(300, 169));
    EXPECT_EQ(videoLines(wc->window()), QStringList({"video\ttavrin-closed\tplaying"}));

    go(c, OnboardingStep::howItWorks);
    EXPECT_EQ(dark[0]->state(), OnboardingAnimationView::State::paused);
    for (auto* clip : how) {
        EXPECT_EQ(clip->state(), OnboardingAnimationView::State::playing);
        // Back at the start well before a loop could have brought it there.
        EXPECT_TRUE(QTest::qWaitFor([&] { return clip->position() < 300; }, 1000))
            << clip->resource().toStdString() << " did not start from the beginning: " << clip->position();
    }
    // Closing the window stops and releases them too.
    wc->window()->hide();
    for (auto* clip : how) {
        EXPECT_EQ(clip->state(), OnboardingAnimationView::State::paused);
        EXPECT_TRUE(playersGone(*clip));
    }
}

// The step's first appearance draws each clip's first frame at once, from its poster: the player's own first frame
// comes from GStreamer's threads, queued to this one, which has not run since, and until then the card was empty.
TEST_F(OnboardingClipTest, OnTheirFirstAppearanceTheClipsShowTheirFirstFrameBeforeOneIsDecoded) {
    auto wc = window(committed());
    go(*wc->container(), OnboardingStep::howItWorks);
    const auto how = clipsOf(wc->container()->currentChild());
    ASSERT_EQ(how.size(), 2u);
    for (auto* clip : how) {
        SCOPED_TRACE(clip->resource().toStdString());
        ASSERT_TRUE(clip->currentFrame().isNull()) << "a frame was decoded already: the poster is not what is seen";
        QImage drawn(clip->size(), QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        clip->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
        const QImage first = onboarding_art::renderClipFrame(clip->resource().toStdString(), 0);
        ASSERT_EQ(first.size(), clip->size() * 2);
        // Inside the rounded corners.
        const QRect inner = drawn.rect().adjusted(16, 16, -16, -16);
        EXPECT_LT(difference(drawn.copy(inner), first.copy(QRect(inner.topLeft() * 2, inner.size() * 2))).mean, 4.0);
    }
}

TEST_F(OnboardingClipTest, UnderReducedMotionEveryClipHoldsItsFirstFrame) {
    reduceMotion = true;
    auto wc = window(committed());
    OnboardingContainerViewController& c = *wc->container();
    go(c, OnboardingStep::screenDark);
    auto clips = clipsOf(c.currentChild());
    go(c, OnboardingStep::howItWorks);
    const auto how = clipsOf(c.currentChild());
    clips.insert(clips.end(), how.begin(), how.end());
    ASSERT_EQ(clips.size(), 3u);
    go(c, OnboardingStep::screenDark);
    ASSERT_TRUE(firstFrameArrives(*clips[0]));
    go(c, OnboardingStep::howItWorks);
    for (auto* clip : how) {
        SCOPED_TRACE(clip->resource().toStdString());
        ASSERT_TRUE(firstFrameArrives(*clip));
    }
    // A while later nothing has moved.
    QTest::qWait(400);
    go(c, OnboardingStep::screenDark);
    QTest::qWait(200);
    for (auto* clip : clips) {
        SCOPED_TRACE(clip->resource().toStdString());
        EXPECT_EQ(clip->state(), OnboardingAnimationView::State::paused);
        EXPECT_EQ(clip->position(), 0);
        EXPECT_LT(
            difference(clip->currentFrame(), onboarding_art::renderClipFrame(clip->resource().toStdString(), 0)).mean,
            4.0);
    }
}

TEST_F(OnboardingClipTest, AClipThatDoesNotDecodeFallsBackToItsPosterWithoutBlocking) {
    TempDir resources{"tavrin-clips"};
    std::ofstream(resources.path() / "tavrin-option.webm") << "not a clip";
    {
        std::ofstream out(resources.path() / "tavrin-closed.webm", std::ios::binary);
        for (int i = 0; i < 4096; ++i) {
            out.put(static_cast<char>((i * 7919) & 0xff));
        }
    }
    std::filesystem::copy_file(committed() / "tavrin-closed.png", resources.path() / "tavrin-closed.png");

    auto wc = window(resources.path());
    OnboardingContainerViewController& c = *wc->container();
    go(c, OnboardingStep::screenDark);
    const auto dark = clipsOf(c.currentChild());
    ASSERT_EQ(dark.size(), 1u) << "the clip file is there, so the step makes a clip view";
    // The file is read on GStreamer's threads: the step is on screen before its failure is known.
    EXPECT_NE(dark[0]->state(), OnboardingAnimationView::State::poster);
    ASSERT_TRUE(untilGivenUp(*dark[0], OnboardingAnimationView::State::poster));
    EXPECT_EQ(videoLines(wc->window()), QStringList({"video\ttavrin-closed\tposter"}));
    EXPECT_EQ(dark[0]->accessibleName(), "A closed MacBook, still running");
    // The poster is drawn inside the rounded box: its middle looks like the picture's, its corner is clipped.
    QImage drawn(dark[0]->size(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    dark[0]->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
    const QImage poster(QString::fromStdString((committed() / "tavrin-closed.png").string()));
    EXPECT_LT(difference(drawn.copy(20, 20, 260, 129), poster.copy(40, 40, 520, 258)).mean, 6.0);
    EXPECT_EQ(qAlpha(drawn.pixel(0, 0)), 0) << "the corner is not rounded";
    EXPECT_EQ(qAlpha(drawn.pixel(150, 84)), 255);
    dark[0]->play(); // no player any more: nothing happens
    EXPECT_EQ(dark[0]->state(), OnboardingAnimationView::State::poster);

    // Without a poster the failed clip is the empty box of its size.
    go(c, OnboardingStep::howItWorks);
    const auto how = clipsOf(c.currentChild());
    ASSERT_EQ(how.size(), 2u);
    ASSERT_TRUE(untilGivenUp(*how[0], OnboardingAnimationView::State::empty));
    EXPECT_EQ(how[0]->size(), QSize(260, 113));
    EXPECT_EQ(how[1]->state(), OnboardingAnimationView::State::empty) << "no lid clip in this bundle";
}

} // namespace
} // namespace tavrin
