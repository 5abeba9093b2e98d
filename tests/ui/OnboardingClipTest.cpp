// The walkthrough's clips through their real decoder (libwebm and libvpx): the committed files decode frame by frame
// to our drawings, have a decoder only while their step is seen, advance on the window's clock (virtual time here),
// hold their first frame under reduced motion and fall back to their poster when they cannot be decoded. Offscreen.

#include "Tavrin/onboarding/ClipDecoder.h"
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

TEST_F(OnboardingClipTest, TheCommittedClipsDecodeFrameByFrameToOurDrawings) {
    using namespace std::chrono;
    for (const auto& art : onboarding_art::clips()) {
        SCOPED_TRACE(std::string(art.name));
        const auto file = committed() / (std::string(art.name) + "." + OnboardingAnimationView::kClipType);
        std::string why;
        const auto decoder = ClipDecoder::open(file, why);
        ASSERT_NE(decoder, nullptr) << why;
        ASSERT_EQ(decoder->frameCount(), std::size_t(art.frames));
        EXPECT_NEAR(double(duration_cast<microseconds>(decoder->loopDuration()).count()), 1e6 * art.frames / art.fps,
                    1000.0);
        // Every frame at its place in the loop and its time: a tenth of them against their own drawings, and each
        // nearer its own than the drawings a quarter and half a loop away wherever those differ from it (the key
        // goes down and up again, so a frame of the press looks like one of the release).
        const int step = std::max(1, art.frames / 10);
        int toldApart = 0;
        for (int i = 0; i < art.frames; ++i) {
            SCOPED_TRACE(i);
            const auto frame = decoder->next(why);
            ASSERT_TRUE(frame) << why;
            ASSERT_EQ(frame->index, std::size_t(i));
            EXPECT_NEAR(double(frame->start.count()), 1e6 * i / art.fps, 1000.0);
            if (i % step != 0) {
                continue;
            }
            ASSERT_EQ(frame->picture.size(), art.size);
            const QImage drawing = onboarding_art::renderClipFrame(art.name, i);
            const Difference own = difference(frame->picture, drawing);
            EXPECT_LT(own.mean, 4.0);
            EXPECT_LT(own.largest, 40);
            for (const int away : {art.frames / 4, art.frames / 2, 3 * art.frames / 4}) {
                const int other = (i + away) % art.frames;
                const QImage otherDrawing = onboarding_art::renderClipFrame(art.name, other);
                if (difference(drawing, otherDrawing).mean < 2.0) {
                    continue;
                }
                ++toldApart;
                EXPECT_GT(difference(frame->picture, otherDrawing).mean, own.mean + 1.0)
                    << "frame " << i << " looks like frame " << other;
            }
        }
        if (art.name != "tavrin-closed") { // the closed laptop only breathes
            EXPECT_GE(toldApart, 10) << "too few frames told apart from others to show the order";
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

TEST_F(OnboardingClipTest, ClipsHaveADecoderOnlyWhileTheirStepIsSeenAndRestartFromTheBeginning) {
    using namespace std::chrono_literals;
    auto wc = window(committed());
    OnboardingContainerViewController& c = *wc->container();
    // The next steps are made ahead, their clips without decoders.
    time.advance(0ms);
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
    // Both run well into their loops on the window's clock.
    time.advance(700ms);
    for (auto* clip : how) {
        EXPECT_GT(clip->position(), 600) << clip->resource().toStdString();
        EXPECT_LE(clip->position(), 700) << clip->resource().toStdString();
    }

    go(c, OnboardingStep::screenDark);
    for (auto* clip : how) {
        SCOPED_TRACE(clip->resource().toStdString());
        EXPECT_EQ(clip->state(), OnboardingAnimationView::State::paused);
        EXPECT_FALSE(clip->hasPlayer()) << "the step's decoder outlives it";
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
    time.advance(400ms);

    go(c, OnboardingStep::howItWorks);
    EXPECT_EQ(dark[0]->state(), OnboardingAnimationView::State::paused);
    EXPECT_FALSE(dark[0]->hasPlayer());
    for (auto* clip : how) {
        EXPECT_EQ(clip->state(), OnboardingAnimationView::State::playing);
        EXPECT_EQ(clip->position(), 0) << clip->resource().toStdString() << " did not start from the beginning";
    }
    // Closing the window stops and releases them too.
    wc->window()->hide();
    for (auto* clip : how) {
        EXPECT_EQ(clip->state(), OnboardingAnimationView::State::paused);
        EXPECT_FALSE(clip->hasPlayer());
    }
}

// The step's first appearance draws each clip's first frame at once: it is decoded as the step appears, so the card
// is never empty while a frame is on its way.
TEST_F(OnboardingClipTest, OnTheirFirstAppearanceTheClipsShowTheirFirstFrameAtOnce) {
    auto wc = window(committed());
    go(*wc->container(), OnboardingStep::howItWorks);
    const auto how = clipsOf(wc->container()->currentChild());
    ASSERT_EQ(how.size(), 2u);
    for (auto* clip : how) {
        SCOPED_TRACE(clip->resource().toStdString());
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
    using namespace std::chrono_literals;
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
    time.advance(400ms);
    go(c, OnboardingStep::howItWorks);
    // A while later nothing has moved, and no decoder was kept for a still.
    time.advance(400ms);
    go(c, OnboardingStep::screenDark);
    time.advance(200ms);
    for (auto* clip : clips) {
        SCOPED_TRACE(clip->resource().toStdString());
        EXPECT_EQ(clip->state(), OnboardingAnimationView::State::paused);
        EXPECT_FALSE(clip->hasPlayer());
        EXPECT_EQ(clip->position(), 0);
        EXPECT_LT(
            difference(clip->currentFrame(), onboarding_art::renderClipFrame(clip->resource().toStdString(), 0)).mean,
            4.0);
    }
}

TEST_F(OnboardingClipTest, AClipThatDoesNotDecodeFallsBackToItsPosterAtOnce) {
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
    EXPECT_EQ(dark[0]->state(), OnboardingAnimationView::State::poster);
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
    dark[0]->play(); // given up: nothing happens
    EXPECT_EQ(dark[0]->state(), OnboardingAnimationView::State::poster);

    // Without a poster the failed clip is the empty box of its size.
    go(c, OnboardingStep::howItWorks);
    const auto how = clipsOf(c.currentChild());
    ASSERT_EQ(how.size(), 2u);
    EXPECT_EQ(how[0]->state(), OnboardingAnimationView::State::empty);
    EXPECT_EQ(how[0]->size(), QSize(260, 113));
    EXPECT_EQ(how[1]->state(), OnboardingAnimationView::State::empty) << "no lid clip in this bundle";
}

} // namespace
} // namespace tavrin
