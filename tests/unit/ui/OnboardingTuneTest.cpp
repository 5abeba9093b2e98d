/*
 * Checks the onboarding walkthrough's spacing knobs: what the pages offer, how a change reaches
 * the layout and the JSON file, and how stored values come back. A test works either on a single
 * page, made by knobsOf, or on a coordinator that shows the walkthrough window beside the slider
 * panel. With tuning on, a slider move goes through its knob into the page and on to the file,
 * which stored() then reads back. Tests that need stored values write the file before they build
 * the OnboardingTuning.
 */
#include "Tavrin/app/PreferenceKeys.h"
#include "Tavrin/onboarding/OnboardingStepViews.h"
#include "Tavrin/onboarding/OnboardingTuneCoordinator.h"
#include "Tavrin/onboarding/OnboardingTunePanel.h"
#include "Tavrin/onboarding/OnboardingTuning.h"
#include "Tavrin/onboarding/TunableStep.h"
#include "core/FileIO.h"
#include "tests/fakes/TempDir.h"
#include "tests/fakes/VirtualTime.h"
#include "unit/tavrin/AppFakes.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QSlider>
#include <QTabBar>

#include <gtest/gtest.h>

#include <fstream>

namespace tavrin {
namespace {

using testing::TempDir;

// QApplication keeps using argc and argv for as long as it lives, so they are members declared
// ahead of it: built first and destroyed last.
struct QtApp {
    int argc = 1;
    char name[24] = "tavrin_ui_unit_tests";
    char* argv[2] = {name, nullptr};
    QApplication application{argc, argv};
};

// A tuning run's windows on their own, with a tuning file in a temporary directory.
struct OnboardingTuneTest : ::testing::Test {
    // First member, because a QWidget may exist only while a QApplication does. Members are
    // destroyed in reverse order, so the pages declared last go before it.
    QtApp qt;
    testing::MemoryPreferences preferences;
    testing::VirtualTime time;
    TempDir dir{"tavrin-tune"};
    // The constructor makes only the resources directory. In a test that skips writeFile, saving a
    // knob therefore has to create the design directory as well.
    std::filesystem::path file = dir.path() / "design" / "onboarding-tuning-all.json";
    std::filesystem::path resources = dir.path() / "Resources";

    // The directory exists but gets no picture here. The shorter knob list of screenDark depends
    // on that.
    OnboardingTuneTest() { std::filesystem::create_directories(resources); }

    // The stream is a temporary that closes at the end of its statement, so the JSON is on disk
    // when this returns.
    void writeFile(const std::string& json) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << json;
    }
    // Empty when the file cannot be read or does not decode. An empty optional never equals a Data
    // value, so both cases fail the comparisons below.
    std::optional<OnboardingTuning::Data> stored() const {
        const auto bytes = FileIO::readRegularFile(file, OnboardingTuning::kMaxFileBytes);
        return bytes ? OnboardingTuning::decode(*bytes) : std::nullopt;
    }
    // A null tuning is allowed and gives pages with their built-in defaults. The coordinator takes
    // the whole struct, a single page only its steps part.
    OnboardingContainerViewController::Dependencies dependencies(OnboardingTuning* tuning) {
        return {.steps = {.tuning = tuning, .resourcesDirectory = resources, .reduceMotion = {}},
                .preferences = preferences,
                .scheduler = time,
                .announce = {}};
    }
    // The page is kept in the fixture because its knobs go on reading and changing it after this
    // returns, and tests reach it as pages.back(). A page that is not a TunableStep yields an
    // empty list.
    std::vector<TuningKnob> knobsOf(OnboardingStep step, OnboardingTuning* tuning = nullptr) {
        pages.push_back(makeOnboardingStepView(step, dependencies(tuning).steps));
        auto* tunable = dynamic_cast<TunableStep*>(pages.back().get());
        return tunable ? tunable->knobs() : std::vector<TuningKnob>{};
    }
    // The rows' sliders and value labels, in panel order.
    static QList<QSlider*> sliders(OnboardingTunePanel& panel) { return panel.knobStack()->findChildren<QSlider*>(); }
    // The vertical centre of a page's centred stack: the middle between its first item's top and its last's bottom.
    static double stackCentre(QWidget* first, QWidget* last) {
        // Qt's bottom() is top + height - 1, hence the + 1. One item at top 100 with height 50 has
        // bottom 149, and the centre comes out as (100 + 150) / 2 = 125. Both widgets must share a
        // parent, since geometry is relative to it.
        return (first->geometry().top() + last->geometry().bottom() + 1) / 2.0;
    }

    std::vector<std::unique_ptr<QWidget>> pages;
};

TEST_F(OnboardingTuneTest, EachStepOffersItsKnobsInPanelOrderStartingAtTheStepsDefaults) {
    struct Knob {
        const char* key;
        const char* label;
        double lower, upper, fallback;
    };
    // Knobs are compared by index, so the order here is part of what is checked. The last number
    // is what get() returns on a page without tuning.
    const std::vector<std::pair<OnboardingStep, std::vector<Knob>>> table{
        {OnboardingStep::welcome,
         {{"yOffset", "Vertical offset", -120, 120, 15},
          {"heroSize", "Hero size", 48, 180, 131},
          {"heroToName", "Hero -> name", 0, 48, 6},
          {"nameToLede", "Name -> lede", 0, 40, 6}}},
        {OnboardingStep::howItWorks,
         {{"topInset", "Top inset (text down)", 0, 160, 52},
          {"headingToSub", "Heading -> subtitle", 0, 24, 7},
          {"subToOption", "Subtitle -> option key", 0, 100, 34},
          {"optionToLid", "Option -> lid", 0, 100, 16},
          {"optionHeight", "Option box height", 60, 220, 113},
          {"lidHeight", "Lid box height", 60, 220, 130},
          {"clipWidth", "Clip width", 160, 360, 260}}},
        // Without a clip or a picture the drawn laptop keeps its own size: no visual size knobs.
        {OnboardingStep::screenDark,
         {{"yOffset", "Vertical offset", -120, 120, 11},
          {"headingToVisual", "Heading -> visual", 0, 80, 14},
          {"visualToLede", "Visual -> lede", 0, 80, 0}}},
        {OnboardingStep::finale,
         {{"yOffset", "Vertical offset", -120, 120, 10},
          {"arrowSize", "Arrow size", 20, 80, 51},
          {"arrowToHeading", "Arrow -> heading", 0, 48, 19},
          {"headingToLede", "Heading -> lede", 0, 40, 10}}},
    };
    for (const auto& [step, expected] : table) {
        const std::vector<TuningKnob> knobs = knobsOf(step);
        const std::string name(OnboardingSteps::tuningKey(step));
        // A fatal check, since the loop below indexes both lists by the same i.
        ASSERT_EQ(knobs.size(), expected.size()) << name;
        for (std::size_t i = 0; i < knobs.size(); ++i) {
            EXPECT_EQ(knobs[i].key, expected[i].key) << name;
            EXPECT_EQ(knobs[i].label, expected[i].label) << name;
            EXPECT_EQ(knobs[i].range.lower, expected[i].lower) << name << " " << knobs[i].key;
            EXPECT_EQ(knobs[i].range.upper, expected[i].upper) << name << " " << knobs[i].key;
            EXPECT_EQ(knobs[i].get(), expected[i].fallback) << name << " " << knobs[i].key;
        }
    }

    // With a picture to show, its size is tunable too.
    QImage picture(600, 338, QImage::Format_ARGB32);
    // A QImage made from a size has uninitialised pixels, so it is filled before saving.
    picture.fill(Qt::gray);
    // Saved before the next page is made, so that the new page finds it. The expected default of
    // 300 by 169 is exactly half of this 600 by 338 picture.
    ASSERT_TRUE(picture.save(QString::fromStdString((resources / "tavrin-closed.png").string())));
    const std::vector<TuningKnob> withPicture = knobsOf(OnboardingStep::screenDark);
    ASSERT_EQ(withPicture.size(), 5u);
    EXPECT_EQ(withPicture[3].key, "visualW");
    EXPECT_EQ(withPicture[3].label, "Visual width");
    EXPECT_EQ(withPicture[3].range.lower, 120);
    EXPECT_EQ(withPicture[3].range.upper, 360);
    EXPECT_EQ(withPicture[3].get(), 300);
    EXPECT_EQ(withPicture[4].key, "visualH");
    EXPECT_EQ(withPicture[4].range.upper, 260);
    EXPECT_EQ(withPicture[4].get(), 169);

    // The visual follows its knobs.
    QWidget* visual = pages.back()->findChild<QWidget*>("screenDarkVisual");
    ASSERT_NE(visual, nullptr);
    // This page was made without tuning, so the change goes to the layout with nothing to record
    // it.
    withPicture[3].set(200);
    withPicture[4].set(100);
    EXPECT_EQ(visual->size(), QSize(200, 100));
}

TEST_F(OnboardingTuneTest, TheTuningRunShowsBothWindowsSideBySideWithTheFirstStepsKnobs) {
    // The first value switches the mode on. WithoutTuningMode below shows that "0" and "yes" leave
    // it off.
    OnboardingTuning tuning({"1", file.string(), dir.path()});
    OnboardingTuneCoordinator coordinator(dependencies(&tuning));
    coordinator.show();
    QWidget* window = coordinator.window();
    QWidget* panel = coordinator.panel().window();
    EXPECT_EQ(window->windowTitle(), "Tavrin Onboarding (tuning)");
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(panel->windowTitle(), "Spacing");
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->size(), QSize(372, 540));
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Qt's right() is left + width - 1, so + 1 gives the first free column and 16 is the gap. A
    // window at 100 that is 500 wide has right() 599, which puts the panel at 616.
    EXPECT_EQ(panel->frameGeometry().left(), window->frameGeometry().right() + 1 + 16);
    EXPECT_EQ(panel->frameGeometry().top(), window->frameGeometry().top());

    QTabBar* picker = coordinator.panel().picker();
    ASSERT_EQ(picker->count(), 4);
    EXPECT_EQ(picker->tabText(0), "Welcome");
    EXPECT_EQ(picker->tabText(1), "How");
    EXPECT_EQ(picker->tabText(2), "Screen");
    EXPECT_EQ(picker->tabText(3), "Finale");
    EXPECT_EQ(picker->currentIndex(), 0);
    const auto rows = sliders(coordinator.panel());
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[1]->accessibleName(), "Hero size");
    EXPECT_EQ(rows[1]->value(), 131);
    EXPECT_EQ(rows[1]->width(), 130);
    EXPECT_EQ(rows[1]->parentWidget()->size(), QSize(344, 28));
    // Showing the rows records nothing.
    EXPECT_FALSE(std::filesystem::exists(file));

    // Continue walks on, and the panel follows the step on screen.
    coordinator.container()->primaryTapped();
    EXPECT_EQ(picker->currentIndex(), 1);
    // Seven and not eleven: the four welcome rows must have left the stack by now, because
    // findChildren would still count rows merely waiting for deletion.
    EXPECT_EQ(sliders(coordinator.panel()).size(), 7);
}

TEST_F(OnboardingTuneTest, ASliderMoveChangesTheLayoutAtOnceAndCreatesTheFileWithThatOneKnob) {
    OnboardingTuning tuning({"1", file.string(), dir.path()});
    OnboardingTuneCoordinator coordinator(dependencies(&tuning));
    coordinator.show();
    // Lets pending layout work finish, so that the size and top read next are settled ones.
    QApplication::processEvents();
    QWidget* hero = coordinator.container()->currentChild()->findChild<QWidget*>("hero");
    ASSERT_NE(hero, nullptr);
    ASSERT_EQ(hero->size(), QSize(131, 131));
    const int heroTop = hero->y();

    QSlider* heroSize = sliders(coordinator.panel())[1];
    heroSize->setValue(100);
    // No event loop in between: the page is laid out again inside the move.
    EXPECT_EQ(hero->size(), QSize(100, 100));
    // The stack is 31 shorter and keeps its centre, so its top moves down by about half of that.
    EXPECT_GT(hero->y(), heroTop) << "a smaller stack, still centred";
    // A row has two labels, its name and then its value, so index 3 is the value of row 1.
    EXPECT_EQ(coordinator.panel().knobStack()->findChildren<QLabel*>()[3]->text(), "100");
    // The three knobs still at their defaults are not written.
    EXPECT_EQ(stored(), (OnboardingTuning::Data{{"welcome", {{"heroSize", 100}}}}));

    // Every further move rewrites the whole file.
    sliders(coordinator.panel())[0]->setValue(-40);
    EXPECT_EQ(stored(), (OnboardingTuning::Data{{"welcome", {{"heroSize", 100}, {"yOffset", -40}}}}));
}

TEST_F(OnboardingTuneTest, PickingFinaleShowsItsKnobsAndItsStoredOffsetWithoutPopoverOrCompletion) {
    writeFile(R"({"finale": {"yOffset": -40}})");
    OnboardingTuning tuning({"1", file.string(), dir.path()});
    OnboardingTuneCoordinator coordinator(dependencies(&tuning));
    coordinator.show();

    // Choosing a tab moves the walkthrough itself to that step, unlike showKnobs, which only
    // selects the tab.
    coordinator.panel().picker()->setCurrentIndex(3);
    QApplication::processEvents();
    OnboardingContainerViewController& container = *coordinator.container();
    ASSERT_EQ(container.currentStep(), OnboardingStep::finale);
    const auto rows = sliders(coordinator.panel());
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0]->accessibleName(), "Vertical offset");
    EXPECT_EQ(rows[0]->value(), -40);
    EXPECT_EQ(rows[3]->accessibleName(), "Heading -> lede");

    // The stack (arrow to lede) sits 40 above the page's centre.
    QWidget* page = container.currentChild();
    QWidget* arrow = page->findChild<QWidget*>("arrow");
    ASSERT_NE(arrow, nullptr);
    QLabel* lede = page->findChildren<QLabel*>().back();
    // The page is 392 high, so the expected centre is 196 - 40 = 156. One pixel of tolerance
    // covers whole-pixel positions.
    EXPECT_NEAR(stackCentre(arrow, lede), 392 / 2.0 - 40, 1.0);

    // No popover: only the two windows are up.
    int visible = 0;
    // The list includes hidden top-level widgets too, so visibility is what gets counted.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        visible += w->isVisible();
    }
    EXPECT_EQ(visible, 2);
    // "Done" finishes nothing here and the walkthrough is never marked completed.
    container.primaryTapped();
    EXPECT_TRUE(coordinator.window()->isVisible());
    EXPECT_EQ(preferences.stored.count(PreferenceKeys::onboardingCompleted), 0u);
    EXPECT_EQ(stored(), (OnboardingTuning::Data{{"finale", {{"yOffset", -40}}}})) << "untouched until a knob moves";
}

TEST_F(OnboardingTuneTest, WithoutTuningModeAFileChangesNothing) {
    writeFile(R"({"finale": {"yOffset": -40}, "welcome": {"heroSize": 60}})");
    for (const char* tune : {"", "0", "yes"}) {
        OnboardingTuning tuning({tune, file.string(), dir.path()});
        const std::vector<TuningKnob> finale = knobsOf(OnboardingStep::finale, &tuning);
        // The default of 10 and not the stored -40, although the page was given a tuning object
        // for this file.
        EXPECT_EQ(finale[0].get(), 10) << tune;
        QWidget* page = pages.back().get();
        // Nothing else sizes a page that stands alone. The height of 392 is the one the centre is
        // worked out from below.
        page->resize(400, 392);
        page->show();
        QApplication::processEvents();
        EXPECT_NEAR(stackCentre(page->findChild<QWidget*>("arrow"), page->findChildren<QLabel*>().back()),
                    392 / 2.0 + 10, 1.0)
            << tune;
        // This adds another page to the vector. The finale page stays where it is, because the
        // vector holds pointers, so its knobs can still be used below.
        EXPECT_EQ(knobsOf(OnboardingStep::welcome, &tuning)[1].get(), 131) << tune;
        // Nor does a knob write there.
        finale[0].set(30);
        // The file must still hold what writeFile put there, in each round of the loop.
        EXPECT_EQ(stored(), (OnboardingTuning::Data{{"finale", {{"yOffset", -40}}}, {"welcome", {{"heroSize", 60}}}}));
    }
}

// A hand-edited file may hold anything a number can be; the page never takes more than a slider could give.
TEST_F(OnboardingTuneTest, ValuesOutsideAKnobsRangeAreHeldToIt) {
    writeFile(R"({"welcome": {"heroSize": 1e9, "heroToName": -50}})");
    OnboardingTuning tuning({"1", file.string(), dir.path()});
    const std::vector<TuningKnob> knobs = knobsOf(OnboardingStep::welcome, &tuning);
    QWidget* hero = pages.back()->findChild<QWidget*>("hero");
    ASSERT_NE(hero, nullptr);
    // heroSize ranges from 48 to 180, so 1e9 becomes 180 when the page is built, before a knob is
    // touched.
    EXPECT_EQ(hero->size(), QSize(180, 180));
    EXPECT_EQ(knobs[1].get(), 180);
    EXPECT_EQ(knobs[2].get(), 0);

    knobs[1].set(-3);
    EXPECT_EQ(hero->size(), QSize(48, 48));
    // The moved knob is stored as the held value, 48 instead of -3. The untouched -50 stays as
    // written: get() holds it to 0, but the file's entry is not rewritten to match.
    EXPECT_EQ(stored(), (OnboardingTuning::Data{{"welcome", {{"heroSize", 48}, {"heroToName", -50}}}}));
}

TEST_F(OnboardingTuneTest, ValuesShowAsWholeNumbersAndAPageWithoutKnobsSaysSo) {
    EXPECT_EQ(OnboardingTunePanel::formatValue(12.6), "13");
    EXPECT_EQ(OnboardingTunePanel::formatValue(-40), "-40");

    // A stored fraction shows rounded on its row.
    writeFile(R"({"welcome": {"heroToName": 12.6}})");
    OnboardingTuning tuning({"1", file.string(), dir.path()});
    OnboardingTuneCoordinator coordinator(dependencies(&tuning));
    coordinator.show();
    const auto labels = coordinator.panel().knobStack()->findChildren<QLabel*>();
    // Four rows of two labels. Row 2 is heroToName, so its name is at index 4 and its value at 5.
    ASSERT_EQ(labels.size(), 8);
    EXPECT_EQ(labels[4]->text(), "Hero -> name");
    EXPECT_EQ(labels[5]->text(), "13");
    EXPECT_EQ(sliders(coordinator.panel())[2]->value(), 13);

    // A bare QWidget is not a TunableStep, which stands for a page that has no knobs.
    QWidget plain;
    coordinator.panel().showKnobs(OnboardingStep::howItWorks, &plain);
    EXPECT_EQ(coordinator.panel().picker()->currentIndex(), 1);
    EXPECT_EQ(coordinator.container()->currentStep(), OnboardingStep::welcome) << "selecting is not jumping";
    EXPECT_TRUE(sliders(coordinator.panel()).empty());
    const auto note = coordinator.panel().knobStack()->findChildren<QLabel*>();
    // The one label is the note, so the eight labels of the welcome rows are gone.
    ASSERT_EQ(note.size(), 1);
    EXPECT_EQ(note[0]->text(), "No tunable spacing on this card.");
}

} // namespace
} // namespace tavrin
