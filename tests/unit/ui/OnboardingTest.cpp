#include "Tavrin/app/PreferenceKeys.h"
#include "Tavrin/onboarding/ClosedLaptopView.h"
#include "Tavrin/onboarding/OnboardingAnimationView.h"
#include "Tavrin/onboarding/OnboardingContainerViewController.h"
#include "Tavrin/onboarding/OnboardingPageDots.h"
#include "Tavrin/onboarding/OnboardingTuning.h"
#include "Tavrin/onboarding/OnboardingWindowController.h"
#include "Tavrin/settings/UmbraButton.h"
#include "Tavrin/ui/ApplicationUi.h"
#include "tests/fakes/TempDir.h"
#include "tests/fakes/VirtualTime.h"
#include "unit/tavrin/AppFixture.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <fstream>

namespace tavrin {
namespace {

using testing::TempDir;

struct QtApp {
    int argc = 1;
    char name[24] = "tavrin_ui_unit_tests";
    char* argv[2] = {name, nullptr};
    QApplication application{argc, argv};
};

// A walkthrough window on its own, with in-memory preferences and virtual time.
struct OnboardingTest : ::testing::Test {
    QtApp qt;
    testing::MemoryPreferences preferences;
    testing::VirtualTime time;
    TempDir resources{"tavrin-onboarding"};
    std::vector<QString> announced;
    int closed = 0;

    OnboardingContainerViewController::Dependencies dependencies(const OnboardingTuning* tuning = nullptr) {
        return {.steps = {.tuning = tuning, .resourcesDirectory = resources.path(), .reduceMotion = {}},
                .preferences = preferences,
                .scheduler = time,
                .announce = [this](const QString& title) { announced.push_back(title); }};
    }
    std::unique_ptr<OnboardingWindowController> window(OnboardingWindowController::Mode mode) {
        auto wc = std::make_unique<OnboardingWindowController>(mode, dependencies(), [this] { ++closed; });
        wc->showWindow();
        return wc;
    }
    std::optional<bool> completed() const {
        auto it = preferences.stored.find(PreferenceKeys::onboardingCompleted);
        if (it == preferences.stored.end()) {
            return std::nullopt;
        }
        return std::get<bool>(it->second);
    }
    void writePicture(const char* file, QSize size) {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(QString::fromStdString((resources.path() / file).string())));
    }
};

TEST_F(OnboardingTest, StepsRunInOrderWithBackHiddenFirstAndDoneLast) {
    auto wc = window(OnboardingWindowController::Mode::review);
    EXPECT_EQ(wc->window()->windowTitle(), "Welcome to Tavrin");
    EXPECT_EQ(wc->window()->size(), QSize(400, 480));
    OnboardingContainerViewController& c = *wc->container();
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
        if (i > 0) {
            c.primaryTapped();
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
    }
    // Back walks the same way down and stops at the first step.
    for (OnboardingStep expected : {OnboardingStep::screenDark, OnboardingStep::howItWorks, OnboardingStep::welcome,
                                    OnboardingStep::welcome}) {
        c.backTapped();
        EXPECT_EQ(c.currentStep(), expected);
    }
    EXPECT_EQ(closed, 0);
}

TEST_F(OnboardingTest, ReturnWalksToDoneWhichClosesTheWindow) {
    auto wc = window(OnboardingWindowController::Mode::review);
    QPointer<QWidget> shown = wc->window();
    for (int i = 0; i < 4; ++i) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(wc->container(), &press);
    }
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(shown->isVisible());
}

TEST_F(OnboardingTest, GateStoresCompletionOnReachingTheFinaleAndReviewNever) {
    for (auto mode : {OnboardingWindowController::Mode::gate, OnboardingWindowController::Mode::review}) {
        preferences.stored.clear();
        const bool gate = mode == OnboardingWindowController::Mode::gate;
        SCOPED_TRACE(gate ? "gate" : "review");
        auto wc = window(mode);
        int reached = 0;
        int left = 0;
        wc->container()->onReachedFinale = [&] { ++reached; };
        wc->container()->onLeftFinale = [&] { ++left; };
        wc->container()->primaryTapped();
        wc->container()->primaryTapped();
        EXPECT_EQ(completed(), std::nullopt);
        wc->container()->primaryTapped(); // the finale, before Done
        EXPECT_EQ(completed(), gate ? std::optional<bool>(true) : std::nullopt);
        EXPECT_EQ(reached, 1);
        wc->container()->backTapped();
        EXPECT_EQ(left, 1);
        wc->container()->primaryTapped();
        EXPECT_EQ(reached, 2);
        wc->container()->primaryTapped(); // Done
        EXPECT_EQ(completed(), gate ? std::optional<bool>(true) : std::nullopt);
    }
}

TEST_F(OnboardingTest, PageDotsSizeCountAndActiveIndex) {
    OnboardingPageDots dots(4);
    EXPECT_EQ(dots.width(), 57);
    EXPECT_EQ(dots.height(), 6);
    dots.setActive(2);
    EXPECT_EQ(dots.accessibleName(), "Step 3 of 4");
    dots.setActive(9);
    EXPECT_EQ(dots.active(), 3);
    dots.setActive(-1);
    EXPECT_EQ(dots.active(), 0);
    dots.setCount(0);
    EXPECT_EQ(dots.count(), 4);
    dots.setCount(5);
    dots.setActive(4);
    dots.setCount(4);
    EXPECT_EQ(dots.active(), 3);
    EXPECT_EQ(dots.width(), 57);
}

TEST_F(OnboardingTest, ScreenDarkVisualFallsBackFromPictureToTheDrawnLaptop) {
    {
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
        auto* visual = wc->container()->currentChild()->findChild<QLabel*>("screenDarkVisual");
        ASSERT_NE(visual, nullptr);
        EXPECT_EQ(visual->size(), QSize(300, 169));
        EXPECT_FALSE(visual->pixmap().isNull());
    }
    // A picture that does not decode is no picture.
    std::ofstream(resources.path() / "tavrin-closed.png", std::ios::trunc) << "not a png";
    {
        auto wc = window(OnboardingWindowController::Mode::review);
        wc->container()->jumpTo(OnboardingStep::screenDark);
        EXPECT_NE(dynamic_cast<ClosedLaptopView*>(
                      wc->container()->currentChild()->findChild<QWidget*>("screenDarkVisual")),
                  nullptr);
    }
}

TEST_F(OnboardingTest, ClipsWithoutTheirFilesAreEmptyRoundedBoxesOfTheTunedSize) {
    TempDir dir;
    const auto file = dir.path() / "tuning.json";
    std::ofstream(file) << R"({"howItWorks": {"clipWidth": 200, "optionHeight": 90}})";
    const OnboardingTuning tuning({"1", file.string(), dir.path()});
    OnboardingWindowController wc(OnboardingWindowController::Mode::review, dependencies(&tuning), [] {});
    wc.showWindow();
    wc.container()->primaryTapped();
    std::vector<OnboardingAnimationView*> clips;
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

// Through the application controller and its user interface.
struct OnboardingLaunchTest : testing::AppFixture {
    QtApp qt;
    ApplicationUi* ui = nullptr;

    void SetUp() override {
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
        ui = owned.get();
        app->setUserInterface(std::move(owned));
    }
};

TEST_F(OnboardingLaunchTest, FirstLaunchShowsTheGateAndClosingItOnTheFirstStepCompletes) {
    launch();
    ASSERT_NE(ui->onboardingGate(), nullptr);
    QPointer<QWidget> gate = ui->onboardingGate()->window();
    EXPECT_TRUE(gate->isVisible());
    EXPECT_TRUE(logged("onboarding gate shown"));
    EXPECT_EQ(storedBool(PreferenceKeys::onboardingCompleted), std::nullopt);
    // The application is running normally behind the window.
    EXPECT_TRUE(app->isReady());
    EXPECT_TRUE(app->setArmed(true));

    gate->close();
    EXPECT_EQ(storedBool(PreferenceKeys::onboardingCompleted), true);
    EXPECT_EQ(ui->onboardingGate(), nullptr);
}

TEST_F(OnboardingLaunchTest, ACompletedWalkthroughIsNotShownAndTheReviewIsOneWindow) {
    fake.preferences->stored[PreferenceKeys::onboardingCompleted] = true;
    launch();
    EXPECT_EQ(ui->onboardingGate(), nullptr);

    app->showOnboardingReview();
    OnboardingWindowController* review = ui->onboardingReview();
    ASSERT_NE(review, nullptr);
    app->showOnboardingReview();
    EXPECT_EQ(ui->onboardingReview(), review);
    int visible = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        visible += w->isVisible() && w->windowTitle() == "Welcome to Tavrin";
    }
    EXPECT_EQ(visible, 1);

    fake.preferences->stored.erase(PreferenceKeys::onboardingCompleted);
    review->window()->close();
    EXPECT_EQ(ui->onboardingReview(), nullptr);
    EXPECT_EQ(storedBool(PreferenceKeys::onboardingCompleted), std::nullopt);
}

} // namespace
} // namespace tavrin
