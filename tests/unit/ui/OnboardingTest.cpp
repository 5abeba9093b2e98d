/*
 * Drives the onboarding walkthrough as real Qt widgets, from page order and fades through the
 * finale's popover to the gate shown at launch. OnboardingTest builds a window controller over
 * in-memory preferences and virtual time; presses go straight to the page container, and the
 * fixture records page announcements and window closings for the tests to compare. Because a test
 * moves the time itself, fades and time-outs can be checked to the millisecond.
 * OnboardingLaunchTest goes through the application controller instead, where the stored
 * completion decides whether the gate appears and the status item gives the popover its place.
 */
#include "Tavrin/app/PreferenceKeys.h"
#include "Tavrin/app/StatusItemAnchoring.h"
#include "Tavrin/onboarding/ClosedLaptopView.h"
#include "Tavrin/onboarding/OnboardingAnimationView.h"
#include "Tavrin/onboarding/OnboardingContainerViewController.h"
#include "Tavrin/onboarding/OnboardingFinalePopover.h"
#include "Tavrin/onboarding/OnboardingFinalePresenter.h"
#include "Tavrin/onboarding/OnboardingPageDots.h"
#include "Tavrin/onboarding/OnboardingTuneCoordinator.h"
#include "Tavrin/onboarding/OnboardingTuning.h"
#include "Tavrin/onboarding/OnboardingWindowController.h"
#include "Tavrin/settings/LayoutFont.h"
#include "Tavrin/settings/UmbraButton.h"
#include "Tavrin/ui/ApplicationUi.h"
#include "tests/fakes/TempDir.h"
#include "tests/fakes/VirtualTime.h"
#include "unit/tavrin/AppFixture.h"
#include "unit/tavrin/OverlayFakes.h"
#include "unit/ui/FakeStatusItemHost.h"

#include <QAccessible>
#include <QApplication>
#include <QGraphicsEffect>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include <gtest/gtest.h>

#include <fstream>

namespace tavrin {
namespace {

using testing::TempDir;
using namespace std::chrono_literals;

// QApplication keeps referring to argc and argv for as long as it lives, so they are members
// declared ahead of it: built first, destroyed last. The name is a writable array because argv
// takes char*. In OnboardingTest this struct is the first member, so the application exists before
// the other members and goes after them.
struct QtApp {
    int argc = 1;
    char name[24] = "tavrin_ui_unit_tests";
    char* argv[2] = {name, nullptr};
    QApplication application{argc, argv};
};

// The status button at the right end of a 1280 x 24 bar on one 1280 x 800 screen, or wherever a test puts it.
struct FakeAnchor final : StatusItemAnchoring {
    // Empty means that there is no button frame to point at.
    std::optional<QRect> button = QRect(1230, 0, 29, 24);
    std::vector<QRect> screens{QRect(0, 0, 1280, 800)};

    std::optional<QRect> statusButtonFrame() const override { return button; }
    std::vector<QRect> screenFrames() const override { return screens; }
};

// A walkthrough window on its own, with in-memory preferences and virtual time.
struct OnboardingTest : ::testing::Test {
    QtApp qt;
    testing::MemoryPreferences preferences;
    testing::VirtualTime time;
    // Starts without any pictures or clips, so pages show their fallbacks until a test writes a
    // file here.
    TempDir resources{"tavrin-onboarding"};
    std::vector<QString> announced;
    int closed = 0;
    bool reduceMotion = false;
    FakeAnchor anchor;
    // When set, the window's anchor callback returns null, as it would once the object giving the
    // icon's position no longer exists.
    bool anchorGone = false;

    // The callbacks capture the fixture and read its members when called, so reduceMotion has to
    // be set before the window shows if the first page is to obey it. A tuning object passed in is
    // held by raw pointer and must outlive whatever is built from the result.
    OnboardingContainerViewController::Dependencies dependencies(OnboardingTuning* tuning = nullptr) {
        return {.steps = {.tuning = tuning,
                          .resourcesDirectory = resources.path(),
                          .reduceMotion = [this] { return reduceMotion; }},
                .preferences = preferences,
                .scheduler = time,
                .announce = [this](const QString& title) { announced.push_back(title); }};
    }
    // Shown, its first page still fading in.
    std::unique_ptr<OnboardingWindowController> window(OnboardingWindowController::Mode mode) {
        // The anchor is also fetched through a callback, so the position that counts is the one in
        // the fixture when the controller asks, not the one at construction.
        auto wc = std::make_unique<OnboardingWindowController>(
            mode, dependencies(), [this] { ++closed; },
            [this]() -> StatusItemAnchoring* { return anchorGone ? nullptr : &anchor; });
        wc->showWindow();
        return wc;
    }
    // Presses in quick succession, without waiting out the fade: a press that is lost shows as a step not taken.
    static void press(OnboardingContainerViewController& c) { c.primaryTapped(); }
    static void back(OnboardingContainerViewController& c) { c.backTapped(); }
    // The finale's popover on screen, if any.
    static OnboardingFinalePopover* popover(OnboardingWindowController& wc) {
        // A popover that exists but is hidden counts as none, so the tests ask about what the user
        // would see.
        OnboardingFinalePopover* p = wc.finale().popover();
        return p != nullptr && p->isVisible() ? p : nullptr;
    }
    std::optional<bool> completed() const {
        // An empty result means that the key was never written, which is different from a stored
        // false. A stored value of another type would make std::get throw.
        auto it = preferences.stored.find(PreferenceKeys::onboardingCompleted);
        if (it == preferences.stored.end()) {
            return std::nullopt;
        }
        return std::get<bool>(it->second);
    }
    void writePicture(const char* file, QSize size) {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::red);
        // ASSERT_TRUE returns from this helper only; the calling test carries on with the failure
        // recorded.
        ASSERT_TRUE(image.save(QString::fromStdString((resources.path() / file).string())));
    }
};

TEST_F(OnboardingTest, StepsRunInOrderWithBackHiddenFirstAndDoneLast) {
    auto wc = window(OnboardingWindowController::Mode::review);
    EXPECT_EQ(wc->window()->windowTitle(), "Welcome to Tavrin");
    EXPECT_EQ(wc->window()->size(), QSize(400, 480));
    OnboardingContainerViewController& c = *wc->container();
    // The next two pages are made on a later turn of the main queue, before the user gets there.
    EXPECT_EQ(c.stepView(OnboardingStep::howItWorks), nullptr);
    // Running the queued work makes the second and third pages. The finale is left unmade until it
    // is reached.
    time.drain();
    EXPECT_NE(c.stepView(OnboardingStep::howItWorks), nullptr);
    EXPECT_NE(c.stepView(OnboardingStep::screenDark), nullptr);
    EXPECT_EQ(c.stepView(OnboardingStep::finale), nullptr);
    EXPECT_EQ(c.primaryButton()->cornerRadius(), 8);
    struct Row {
        OnboardingStep step;
        bool back;
        const char* primary;
        const char* announcement;
    };
    const Row rows[] = {
        {OnboardingStep::welcome, false, "Continue", "Welcome"},
        {OnboardingStep::howItWorks, true, "Continue", "How it works"},
        {OnboardingStep::screenDark, true, "Continue", "The screen goes dark"},
        {OnboardingStep::finale, true, "Done", "All set"},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        // Row 0 is the page already on screen, so four rows need three presses.
        if (i > 0) {
            press(c);
        }
        SCOPED_TRACE(row.announcement);
        EXPECT_EQ(c.currentStep(), row.step);
        EXPECT_EQ(c.backButton()->isVisible(), row.back);
        EXPECT_EQ(c.primaryButton()->text(), row.primary);
        EXPECT_EQ(c.pageDots()->count(), 4);
        EXPECT_EQ(c.pageDots()->active(), static_cast<int>(i));
        EXPECT_EQ(c.currentChild(), c.stepView(row.step));
        EXPECT_TRUE(c.currentChild()->isVisible());
        EXPECT_EQ(announced.back(), row.announcement);
        // The first page is announced without a press, hence one more announcement than presses.
        EXPECT_EQ(announced.size(), i + 1);
    }
    // Back walks the same way down and stops at the first step.
    for (OnboardingStep expected :
         {OnboardingStep::screenDark, OnboardingStep::howItWorks, OnboardingStep::welcome, OnboardingStep::welcome}) {
        back(c);
        EXPECT_EQ(c.currentStep(), expected);
    }
    EXPECT_EQ(closed, 0);
}

TEST_F(OnboardingTest, ReturnWalksToDoneWhichClosesTheWindow) {
    auto wc = window(OnboardingWindowController::Mode::review);
    QPointer<QWidget> shown = wc->window();
    // Three Returns lead from the first step to the finale; the fourth acts as Done.
    for (int i = 0; i < 4; ++i) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(wc->container(), &key);
    }
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(shown->isVisible());
}

TEST_F(OnboardingTest, GateStoresCompletionOnReachingTheFinaleAndReviewNever) {
    for (auto mode : {OnboardingWindowController::Mode::gate, OnboardingWindowController::Mode::review}) {
        // Both modes share the fixture's preferences, so the completion stored by the gate has to
        // go before the review is checked for storing none.
        preferences.stored.clear();
        const bool gate = mode == OnboardingWindowController::Mode::gate;
        SCOPED_TRACE(gate ? "gate" : "review");
        auto wc = window(mode);
        int reached = 0;
        int left = 0;
        OnboardingContainerViewController& c = *wc->container();
        c.onReachedFinale = [&] { ++reached; };
        c.onLeftFinale = [&] { ++left; };
        press(c);
        press(c);
        // Two presses reach only the third step, so even the gate has stored nothing yet.
        EXPECT_EQ(completed(), std::nullopt);
        press(c); // the finale, before Done
        EXPECT_EQ(completed(), gate ? std::optional<bool>(true) : std::nullopt);
        EXPECT_EQ(reached, 1);
        // The callbacks fire for each visit, not once per window: Back gives one departure, and
        // the next press a second arrival.
        back(c);
        EXPECT_EQ(left, 1);
        press(c);
        EXPECT_EQ(reached, 2);
        press(c); // Done
        EXPECT_EQ(completed(), gate ? std::optional<bool>(true) : std::nullopt);
    }
}

TEST_F(OnboardingTest, PageDotsSizeCountAndActiveIndex) {
    OnboardingPageDots dots(4);
    EXPECT_EQ(dots.width(), 57);
    EXPECT_EQ(dots.height(), 6);
    // The index counts from zero and the spoken step from one, so index 2 reads as step 3.
    dots.setActive(2);
    EXPECT_EQ(dots.accessibleName(), "Step 3 of 4");
    // To a screen reader: one group, named for the step.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&dots);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Grouping);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Step 3 of 4");
    // Indices outside the range are clamped to the nearest end: with four dots, 9 becomes 3 and -1
    // becomes 0.
    dots.setActive(9);
    EXPECT_EQ(dots.active(), 3);
    dots.setActive(-1);
    EXPECT_EQ(dots.active(), 0);
    // A count of zero is ignored and the four dots stay.
    dots.setCount(0);
    EXPECT_EQ(dots.count(), 4);
    // Shrinking the row has to pull the active index back inside it: index 4 is the last of five
    // dots, and once there are four it becomes 3. The width returns to 57 as well.
    dots.setCount(5);
    dots.setActive(4);
    dots.setCount(4);
    EXPECT_EQ(dots.active(), 3);
    EXPECT_EQ(dots.width(), 57);
}

TEST_F(OnboardingTest, ScreenDarkVisualFallsBackFromPictureToTheDrawnLaptop) {
    {
        // Each window lives in its own block and is gone before the directory changes, so the next
        // one looks for the picture afresh.
        auto wc = window(OnboardingWindowController::Mode::review);
        wc->container()->jumpTo(OnboardingStep::screenDark);
        auto* visual = wc->container()->currentChild()->findChild<QWidget*>("screenDarkVisual");
        ASSERT_NE(dynamic_cast<ClosedLaptopView*>(visual), nullptr);
        EXPECT_EQ(visual->size(), QSize(210, 70));
        EXPECT_NE(visual->findChild<QLabel*>(), nullptr);
        EXPECT_EQ(visual->findChild<QLabel*>()->text(), "Working");
    }
    writePicture("tavrin-closed.png", {600, 338});
    {
        auto wc = window(OnboardingWindowController::Mode::review);
        wc->container()->jumpTo(OnboardingStep::screenDark);
        // The picture and the drawn laptop share one object name, so the type found tells which of
        // them was used.
        auto* visual = wc->container()->currentChild()->findChild<QLabel*>("screenDarkVisual");
        ASSERT_NE(visual, nullptr);
        // The 600 by 338 picture is laid out at half its pixel size in each direction.
        EXPECT_EQ(visual->size(), QSize(300, 169));
        EXPECT_FALSE(visual->pixmap().isNull());
    }
    // A picture that does not decode is no picture.
    std::ofstream(resources.path() / "tavrin-closed.png", std::ios::trunc) << "not a png";
    {
        auto wc = window(OnboardingWindowController::Mode::review);
        wc->container()->jumpTo(OnboardingStep::screenDark);
        EXPECT_NE(
            dynamic_cast<ClosedLaptopView*>(wc->container()->currentChild()->findChild<QWidget*>("screenDarkVisual")),
            nullptr);
    }
}

TEST_F(OnboardingTest, ClipsWithoutTheirFilesAreEmptyRoundedBoxesOfTheTunedSize) {
    TempDir dir;
    const auto file = dir.path() / "tuning.json";
    // Only two values are overridden. The width reaches both clips, while optionHeight reaches
    // only the first: 200 by 90 there, and 200 by 130 for the lid clip, which keeps its own
    // height.
    std::ofstream(file) << R"({"howItWorks": {"clipWidth": 200, "optionHeight": 90}})";
    OnboardingTuning tuning({"1", file.string(), dir.path()});
    // The controller is declared after the tuning object it points to, so it is destroyed first.
    OnboardingWindowController wc(OnboardingWindowController::Mode::review, dependencies(&tuning), [] {});
    wc.showWindow();
    wc.container()->primaryTapped();
    std::vector<OnboardingAnimationView*> clips;
    // The clips are picked out by dynamic_cast from all child widgets of the page, and the indices
    // used below depend on the order in which this search meets them.
    for (QWidget* w : wc.container()->currentChild()->findChildren<QWidget*>()) {
        if (auto* clip = dynamic_cast<OnboardingAnimationView*>(w)) {
            clips.push_back(clip);
        }
    }
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_EQ(clips[0]->accessibleName(), "Hold the Option key");
    EXPECT_EQ(clips[0]->state(), OnboardingAnimationView::State::empty);
    EXPECT_EQ(clips[0]->size(), QSize(200, 90));
    EXPECT_EQ(clips[1]->accessibleName(), "Close the MacBook lid");
    EXPECT_EQ(clips[1]->size(), QSize(200, 130));
}

// In a run and in a tuning run alike.
TEST_F(OnboardingTest, DraggingThePageBackgroundMovesTheWindow) {
    auto wc = window(OnboardingWindowController::Mode::review);
    TempDir dir;
    OnboardingTuning tuning({"1", (dir.path() / "tuning.json").string(), dir.path()});
    OnboardingTuneCoordinator tuningRun(dependencies(&tuning));
    tuningRun.show();
    // The same gesture runs on both windows, each measured from its own starting position.
    for (OnboardingContainerViewController* c : {wc->container(), tuningRun.container()}) {
        QWidget* page = c->currentChild();
        QWidget* shown = c->window();
        SCOPED_TRACE(shown->windowTitle().toStdString());
        const QPoint start = shown->pos();
        const QPointF local(12, 12);
        const QPointF global = page->mapToGlobal(local);
        auto send = [&](QEvent::Type type, QPointF to, Qt::MouseButtons buttons) {
            // The local position is worked out again from the global one for every event, because
            // the page travels with its window. A local point kept from the press would no longer
            // match the global one after the first move.
            QMouseEvent event(type, page->mapFromGlobal(to), to, Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(page, &event);
        };
        send(QEvent::MouseButtonPress, global, Qt::LeftButton);
        send(QEvent::MouseMove, global + QPointF(30, 20), Qt::LeftButton);
        send(QEvent::MouseButtonRelease, global + QPointF(30, 20), Qt::NoButton);
        EXPECT_EQ(shown->pos(), start + QPoint(30, 20));
        send(QEvent::MouseMove, global + QPointF(60, 60), Qt::NoButton);
        EXPECT_EQ(shown->pos(), start + QPoint(30, 20)) << "released: the window stays";
    }
}

// Presses as quick as a person's: every one acts once, whenever it lands in the page's fade.
TEST_F(OnboardingTest, EveryPressActsOnceAndAPressDuringAFadeEndsIt) {
    struct Row {
        const char* name;
        std::chrono::milliseconds after; // since the press before, or since the window showed
    };
    const Row rows[] = {{"at once", 0ms},
                        {"early in the fade", 1ms},
                        {"mid-fade", OnboardingContainerViewController::kFadeDuration / 2},
                        {"at the fade's last moment", OnboardingContainerViewController::kFadeDuration - 1ms}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The fixture is shared by all rows, so the closing count starts again here and the
        // announcements are cleared at the end of the loop.
        closed = 0;
        auto wc = window(OnboardingWindowController::Mode::review);
        OnboardingContainerViewController& c = *wc->container();
        ASSERT_TRUE(c.isFading()) << "the first page fades in once the window shows";
        // Time passes before the action, and no row waits out a whole fade, so a press lands while
        // the page brought by the press before it is still fading in.
        auto pressAfter = [&](auto action) {
            time.advance(row.after);
            action();
        };
        pressAfter([&] { c.primaryTapped(); });
        EXPECT_EQ(c.currentStep(), OnboardingStep::howItWorks);
        EXPECT_TRUE(c.isFading());
        EXPECT_NE(c.currentChild()->graphicsEffect(), nullptr) << "the new page starts transparent";
        EXPECT_EQ(c.stepView(OnboardingStep::welcome)->graphicsEffect(), nullptr)
            << "the page left mid-fade lost its effect";
        // Continue then Return: two steps.
        pressAfter([&] {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(&c, &key);
        });
        EXPECT_EQ(c.currentStep(), OnboardingStep::screenDark);
        // Back Back: two steps.
        pressAfter([&] { c.backTapped(); });
        pressAfter([&] { c.backTapped(); });
        EXPECT_EQ(c.currentStep(), OnboardingStep::welcome);
        // Continue onto the finale, then Done: the window closes.
        for (int i = 0; i < 3; ++i) {
            pressAfter([&] { c.primaryTapped(); });
        }
        EXPECT_EQ(c.currentStep(), OnboardingStep::finale);
        EXPECT_EQ(closed, 0);
        pressAfter([&] { c.primaryTapped(); });
        EXPECT_EQ(closed, 1);
        // One for the first page, two for Continue and Return, two for the Backs and three for the
        // walk to the finale make 8; Done shows no page and adds none.
        EXPECT_EQ(announced.size(), 8u) << "one announcement per page shown";
        announced.clear();
    }
}

TEST_F(OnboardingTest, TheFirstPageFadesInWhenTheWindowShowsNotWhenItIsBuilt) {
    OnboardingWindowController wc(OnboardingWindowController::Mode::review, dependencies(), [] {});
    OnboardingContainerViewController& c = *wc.container();
    EXPECT_FALSE(c.isFading());
    // Three fade lengths go by while the window is hidden. A fade started at construction would be
    // over by now, and the window would open on a page that no longer fades.
    time.advance(OnboardingContainerViewController::kFadeDuration * 3);
    wc.showWindow();
    EXPECT_TRUE(c.isFading());
    EXPECT_NE(c.currentChild()->graphicsEffect(), nullptr);
    // The end is exact: the fade still runs 1 ms before its full length and is over at that
    // length, counted from showWindow.
    time.advance(OnboardingContainerViewController::kFadeDuration - 1ms);
    EXPECT_TRUE(c.isFading());
    time.advance(1ms);
    EXPECT_FALSE(c.isFading());
    EXPECT_EQ(c.currentChild()->graphicsEffect(), nullptr) << "the faded-in page is drawn without its effect";
    EXPECT_FALSE(c.pageDots()->isMoving());
    // The tuning panel's jump ends a fade at once too.
    c.primaryTapped();
    c.jumpTo(OnboardingStep::welcome);
    EXPECT_EQ(c.currentStep(), OnboardingStep::welcome);
    // The page was left while fading in, so an effect still attached would go on drawing it partly
    // transparent on the next visit.
    EXPECT_EQ(c.stepView(OnboardingStep::howItWorks)->graphicsEffect(), nullptr);
}

TEST_F(OnboardingTest, ReduceMotionChangesPagesWithoutTheFadeAndTheDotsJump) {
    // Set before the window is built, so that the first page skips its fade too.
    reduceMotion = true;
    auto wc = window(OnboardingWindowController::Mode::review);
    OnboardingContainerViewController& c = *wc->container();
    EXPECT_FALSE(c.isFading());
    for (OnboardingStep expected : {OnboardingStep::howItWorks, OnboardingStep::screenDark, OnboardingStep::finale}) {
        c.primaryTapped(); // no waiting between presses
        EXPECT_EQ(c.currentStep(), expected);
        EXPECT_FALSE(c.isFading());
        EXPECT_EQ(c.currentChild()->graphicsEffect(), nullptr);
        EXPECT_FALSE(c.pageDots()->isMoving());
        EXPECT_EQ(c.pageDots()->active(), OnboardingSteps::index(expected));
    }
    // Runs the queued page building but not the popover's time-out, so the count that follows
    // would expose a timer left by a fade or by moving dots.
    time.drain(); // the pages made ahead
    EXPECT_EQ(time.pendingTimers(), 1u) << "only the finale popover's time-out";
}

TEST_F(OnboardingTest, TheDotsReportTheirCountAndActiveIndexToTheUiInstrument) {
    auto wc = window(OnboardingWindowController::Mode::review);
    OnboardingPageDots& dots = *wc->container()->pageDots();
    EXPECT_EQ(dots.property("tavrinRole").toString(), "dots");
    EXPECT_EQ(dots.property("tavrinText").toString(), "4");
    EXPECT_EQ(dots.property("tavrinStates").toStringList(), QStringList{"active 0"});
    press(*wc->container());
    press(*wc->container());
    // The property keeps the zero-based index, while the accessible name counts from one: active 2
    // is step 3 of 4.
    EXPECT_EQ(dots.property("tavrinStates").toStringList(), QStringList{"active 2"});
    EXPECT_EQ(dots.accessibleName(), "Step 3 of 4");
}

TEST_F(OnboardingTest, TheFinalePopoverPointsUpAtTheIconUntilBackDoneCloseOrTwelveSeconds) {
    auto wc = window(OnboardingWindowController::Mode::gate);
    OnboardingContainerViewController& c = *wc->container();
    press(c);
    press(c);
    EXPECT_EQ(popover(*wc), nullptr);
    press(c);
    OnboardingFinalePopover* shown = popover(*wc);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->windowTitle(), "Tavrin lives up here");
    EXPECT_EQ(shown->label()->text(), "Tavrin lives up here");
    EXPECT_DOUBLE_EQ(LayoutFont::sizeOf(shown->label()->font()), 17);
    // Its label is smaller than the same words as the page's heading above it.
    QLabel* heading = nullptr;
    // The heading is recognised by having the same words as the popover's label. Only the page's
    // own children are searched, the last match wins, and with no match the pointer stays null and
    // the assertion below stops the test.
    for (QLabel* l : c.currentChild()->findChildren<QLabel*>()) {
        heading = l->text() == shown->label()->text() ? l : heading;
    }
    ASSERT_NE(heading, nullptr);
    // Compares the height of the drawn letters, not the line heights of the fonts, which include
    // space above and below the text.
    EXPECT_LT(QFontMetrics(shown->label()->font()).tightBoundingRect(shown->label()->text()).height(),
              QFontMetrics(heading->font()).tightBoundingRect(heading->text()).height());
    EXPECT_EQ(shown->orb()->size(), QSize(28, 28));
    EXPECT_FALSE(shown->isActiveWindow()) << "it takes no focus from the walkthrough";
    // Below the icon, the arrow's tip on the button's bottom centre, the body inside the screen.
    const QRect button = *anchor.button;
    // QRect::bottom() is the last row inside the rectangle: a button 24 high at y 0 has bottom 23,
    // so the popover starts at 24. The +1 and -1 in the spacing checks below allow for the same
    // thing.
    EXPECT_EQ(shown->geometry().top(), button.bottom() + 1);
    EXPECT_EQ(shown->mapToGlobal(shown->arrowTip()).x(), button.center().x());
    // The button's centre is at x 1244, only 36 pixels from the screen's right edge. The popover
    // is wider than twice that, so its body has to shift left while the arrow's tip stays on the
    // button.
    EXPECT_LE(shown->geometry().right(), 1280 - OnboardingFinalePopover::kScreenMargin);
    // The label, 14 from the body's top and bottom, sets the height; the orb 18 from the leading edge, the label 11
    // after it and 18 from the trailing edge.
    const QRect label = shown->label()->geometry();
    EXPECT_EQ(label.top(), OnboardingFinalePopover::kArrowHeight + 14);
    EXPECT_EQ(shown->height() - label.bottom() - 1, 14);
    EXPECT_EQ(shown->orb()->x(), 18);
    EXPECT_EQ(label.left(), shown->orb()->geometry().right() + 1 + 11);
    EXPECT_EQ(shown->width() - label.right() - 1, 18);

    // Back closes it; the finale shows it again.
    time.advance(5s);
    back(c);
    EXPECT_EQ(popover(*wc), nullptr);
    press(c);
    ASSERT_NE(popover(*wc), nullptr);
    // The popover shown again lives its own 12 seconds, not what was left of the first one's.
    time.advance(OnboardingFinalePresenter::kLifetime - 1ms);
    EXPECT_NE(popover(*wc), nullptr);
    time.advance(1ms);
    EXPECT_EQ(popover(*wc), nullptr) << "gone after 12 s while the finale stays";
    EXPECT_EQ(c.currentStep(), OnboardingStep::finale);
    // The time-out has fired and the fades have finished, so nothing may be left scheduled.
    EXPECT_EQ(time.pendingTimers(), 0u);

    // Done closes the window and the popover with it.
    back(c);
    press(c);
    ASSERT_NE(popover(*wc), nullptr);
    press(c);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(popover(*wc), nullptr);

    // Closing the window with the close button does too.
    auto other = window(OnboardingWindowController::Mode::review);
    for (int i = 0; i < 3; ++i) {
        press(*other->container());
    }
    ASSERT_NE(popover(*other), nullptr);
    other->window()->close();
    EXPECT_EQ(popover(*other), nullptr);
    // The first window closed through Done and this one through its close button; each raises the
    // count once.
    EXPECT_EQ(closed, 2);

    // A popover the window system closed on its own is shown again at the next arrival.
    auto third = window(OnboardingWindowController::Mode::review);
    for (int i = 0; i < 3; ++i) {
        press(*third->container());
    }
    ASSERT_NE(popover(*third), nullptr);
    // Closed directly on the widget, without going through the walkthrough, so the next arrival
    // must not take the popover for one that is still showing.
    popover(*third)->close();
    back(*third->container());
    press(*third->container());
    EXPECT_NE(popover(*third), nullptr);
}

TEST_F(OnboardingTest, ThePopoverPointsAtTheIconWhereverItIsAndIsNotShownWhenTheIconIsOffEveryScreenOrGone) {
    // One position of the icon, or the lack of one, together with whether the popover should
    // appear for it.
    struct Case {
        const char* name;
        std::optional<QRect> button;
        std::vector<QRect> screens;
        bool anchorGone;
        bool shown;
    };
    const QRect bar(1230, 0, 29, 24);
    const Case cases[] = {
        {"under the icon", bar, {QRect(0, 0, 1280, 800)}, false, true},
        {"on the second screen",
         QRect(2700, 0, 29, 24),
         {QRect(0, 0, 1280, 800), QRect(1280, 0, 1920, 1080)},
         false,
         true},
        {"pushed out of the visible bar", QRect(-3000, -3000, 29, 24), {QRect(0, 0, 1280, 800)}, false, false},
        {"a bar at the bottom of the screen", QRect(1230, 776, 29, 24), {QRect(0, 0, 1280, 800)}, false, true},
        {"no screens", bar, {}, false, false},
        {"no button window", std::nullopt, {QRect(0, 0, 1280, 800)}, false, false},
        {"application controller gone", bar, {QRect(0, 0, 1280, 800)}, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The anchor is set up before the window is made, and the stored completion cleared, so
        // that the result belongs to this case alone.
        anchor.button = k.button;
        anchor.screens = k.screens;
        anchorGone = k.anchorGone;
        preferences.stored.clear();
        auto wc = window(OnboardingWindowController::Mode::gate);
        for (int i = 0; i < 3; ++i) {
            press(*wc->container());
        }
        // A missing anchor, a missing frame, an empty screen list and a frame outside every screen
        // all end alike: there is simply no popover.
        EXPECT_EQ(popover(*wc) != nullptr, k.shown);
        // Nothing else changes: the finale, its title and the stored completion.
        EXPECT_EQ(wc->container()->currentStep(), OnboardingStep::finale);
        EXPECT_EQ(wc->container()->primaryButton()->text(), "Done");
        EXPECT_EQ(completed(), std::optional<bool>(true));
        if (k.shown) {
            const OnboardingFinalePopover& p = *popover(*wc);
            // In the cases that show a popover, the last screen listed is the one with the icon.
            // On the two-screen row, x 2700 falls in the second screen, which spans 1280 to 3199.
            EXPECT_TRUE(k.screens.back().contains(p.geometry())) << "kept on the icon's screen";
            // The arrow's tip on the middle of the button's edge that faces the popover.
            const QPoint tip = p.mapToGlobal(p.arrowTip());
            EXPECT_EQ(tip.x(), k.button->center().x());
            // Pointing up, the tip is on the first row below the button. Pointing down, it is on
            // the button's top row, which is y 776 for the bar at the bottom.
            EXPECT_EQ(tip.y(), p.pointsUp() ? k.button->bottom() + 1 : k.button->top());
            // The screens here start at y 0 and the buttons' tops are at 0 or 776, so 400
            // separates a bar at the top from one at the bottom.
            EXPECT_EQ(p.pointsUp(), k.button->top() < 400);
        }
    }
}

// Through the application controller and its user interface.
struct OnboardingLaunchTest : testing::AppFixture {
    QtApp qt;
    ApplicationUi* ui = nullptr;

    void SetUp() override {
        // Runs before app and the platform's preferences are dereferenced for the dependencies
        // below.
        AppFixture::SetUp();
        auto owned = std::make_unique<ApplicationUi>(
            ApplicationUi::Dependencies{
                .statusItemHost = nullptr,
                .mainMenuHost = nullptr,
                .armState = *app,
                .preferences = *fake.platform.preferences,
                .clock = time,
                .scheduler = time,
                .resourcesDirectory = {},
                .devicePixelRatio = 1,
                .log = [this](std::string_view l) { lines.emplace_back(l); },
            },
            StatusItemController::Actions{});
        // Taken before ownership moves to the application controller; the pointer is good only
        // while the controller keeps this interface.
        ui = owned.get();
        app->setUserInterface(std::move(owned));
    }
};

TEST_F(OnboardingLaunchTest, FirstLaunchShowsTheGateAndClosingItOnTheFirstStepCompletes) {
    launch();
    ASSERT_NE(ui->onboardingGate(), nullptr);
    // Closing the gate also drops its controller, so the window is held by a QPointer, which
    // becomes null if the widget is deleted.
    QPointer<QWidget> gate = ui->onboardingGate()->window();
    EXPECT_TRUE(gate->isVisible());
    EXPECT_TRUE(logged("onboarding gate shown"));
    EXPECT_EQ(storedBool(PreferenceKeys::onboardingCompleted), std::nullopt);
    // The application is running normally behind the window.
    EXPECT_TRUE(app->isReady());
    EXPECT_TRUE(app->setArmed(true));

    // Closing the gate counts as completing it even on the first page, although in the walkthrough
    // itself completion is stored only on reaching the finale.
    gate->close();
    EXPECT_EQ(storedBool(PreferenceKeys::onboardingCompleted), true);
    EXPECT_EQ(ui->onboardingGate(), nullptr);
}

TEST_F(OnboardingLaunchTest, ACompletedWalkthroughIsNotShownAndTheReviewIsOneWindow) {
    // Has to be stored before launch, which is when the gate is decided on.
    fake.preferences->stored[PreferenceKeys::onboardingCompleted] = true;
    launch();
    EXPECT_EQ(ui->onboardingGate(), nullptr);

    app->showOnboardingReview();
    OnboardingWindowController* review = ui->onboardingReview();
    ASSERT_NE(review, nullptr);
    // A second request must keep the existing controller, not replace it or open another beside
    // it.
    app->showOnboardingReview();
    EXPECT_EQ(ui->onboardingReview(), review);
    int visible = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // Counts windows actually on screen, since an equal pointer alone would not reveal a stray
        // second window. Each match adds 1.
        visible += w->isVisible() && w->windowTitle() == "Welcome to Tavrin";
    }
    EXPECT_EQ(visible, 1);

    // With true still stored, a write made by closing the review would go unnoticed; with the key
    // removed, it would show up.
    fake.preferences->stored.erase(PreferenceKeys::onboardingCompleted);
    review->window()->close();
    EXPECT_EQ(ui->onboardingReview(), nullptr);
    EXPECT_EQ(storedBool(PreferenceKeys::onboardingCompleted), std::nullopt);
}

} // namespace
} // namespace tavrin

namespace tavrin {
namespace {

TEST_F(OnboardingLaunchTest, TheApplicationControllerAnchorsThePopoverAtTheStatusButtonOnTheScreens) {
    launch();
    // Asks through the same interface that the walkthrough uses to place its popover.
    StatusItemAnchoring& anchoring = *app;
    EXPECT_EQ(anchoring.statusButtonFrame(), std::nullopt) << "no status item";
    EXPECT_TRUE(anchoring.screenFrames().empty()) << "no screens port";

    auto host = std::make_unique<testing::FakeStatusItemHost>();
    // The reference is taken before the host moves into the platform, so the test can go on
    // changing it there.
    testing::FakeStatusItemHost& button = *host;
    // The ports are put in place after launch, so the answers below depend on the controller
    // looking them up at each call.
    fake.platform.statusItemHost = std::move(host);
    auto screens = std::make_unique<testing::FakeScreens>();
    screens->list = {testing::builtInScreen(0), testing::builtInScreen(1512, 1920.5, 1080)};
    fake.platform.screens = std::move(screens);

    EXPECT_EQ(anchoring.statusButtonFrame(), std::nullopt) << "an item not yet in the bar";
    button.visible = true;
    EXPECT_EQ(anchoring.statusButtonFrame(), QRect(1200, 0, 24, 22));
    // The item is still marked visible, but without a frame there is no position to report.
    button.frame.reset();
    EXPECT_EQ(anchoring.statusButtonFrame(), std::nullopt) << "pushed out of the visible bar";
    // The second screen's width of 1920.5 comes out as 1921, not cut down to 1920, and its left
    // edge of 1512 meets the first screen's width.
    EXPECT_EQ(anchoring.screenFrames(), (std::vector<QRect>{QRect(0, 0, 1512, 982), QRect(1512, 0, 1921, 1080)}));
}

} // namespace
} // namespace tavrin
