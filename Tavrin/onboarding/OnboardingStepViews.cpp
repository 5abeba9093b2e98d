#include "Tavrin/onboarding/OnboardingStepViews.h"

#include "Tavrin/onboarding/ClosedLaptopView.h"
#include "Tavrin/onboarding/OnboardingAnimationView.h"
#include "Tavrin/onboarding/OnboardingStepPage.h"
#include "Tavrin/onboarding/OnboardingTuning.h"
#include "Tavrin/settings/LayoutFont.h"
#include "Tavrin/settings/SettingsPalette.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <system_error>
#include <utility>

namespace tavrin {

double OnboardingStepContext::tuned(OnboardingStep step, std::string_view key, double fallback) const {
    return tuning ? tuning->value(OnboardingSteps::tuningKey(step), key, fallback) : fallback;
}

void OnboardingStepContext::record(OnboardingStep step, std::string_view key, double value) const {
    if (tuning) {
        tuning->record(OnboardingSteps::tuningKey(step), key, value);
    }
}

double OnboardingStepContext::tuned(OnboardingStep step, const TuningKnobSpec& knob) const {
    return knob.clamped(tuned(step, knob.key, knob.fallback));
}

std::filesystem::path OnboardingStepContext::resource(const char* name, const char* type) const {
    if (resourcesDirectory.empty()) {
        return {};
    }
    std::filesystem::path file = resourcesDirectory / (std::string(name) + "." + type);
    std::error_code ec;
    return std::filesystem::is_regular_file(file, ec) ? file : std::filesystem::path();
}

namespace {

QLabel* styled(const QString& text, double size, QFont::Weight weight, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(LayoutFont::sized(label->font(), size, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->setAlignment(Qt::AlignHCenter);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

int px(double points) {
    return static_cast<int>(std::lround(points));
}

// A picture scaled proportionally into a box, or nothing when it does not load.
QPixmap loadPicture(const std::filesystem::path& file) {
    if (file.empty()) {
        return {};
    }
    QImageReader reader(QString::fromStdString(file.string()));
    reader.setAllocationLimit(64); // MB; a resource is a few hundred KB
    return QPixmap::fromImage(reader.read());
}

QLabel* pictureLabel(const QPixmap& picture, const QSize& box, const QString& accessibility) {
    auto* label = new QLabel;
    label->setFixedSize(box);
    label->setAlignment(Qt::AlignCenter);
    if (!picture.isNull()) {
        label->setPixmap(picture.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    label->setAccessibleName(accessibility);
    return label;
}

// The centred stack's centre moved down by yOffset (the outer margins hold it), at least 30 from the sides.
void placeOffset(QVBoxLayout* outer, double yOffset) {
    const int shift = px(2 * yOffset);
    outer->setContentsMargins(30, std::max(0, shift), 30, std::max(0, -shift));
}

// The stack centred in the page; answers the outer layout, whose margins a knob moves.
QVBoxLayout* centre(QWidget* page, QVBoxLayout* stack, double yOffset) {
    auto* outer = new QVBoxLayout(page);
    placeOffset(outer, yOffset);
    outer->addStretch(1);
    outer->addLayout(stack);
    outer->addStretch(1);
    return outer;
}

void addCentred(QVBoxLayout* stack, QWidget* item) {
    stack->addWidget(item, 0, Qt::AlignHCenter);
}

// Each step's knobs: key in the tuning file, label in the panel, range, built-in default.
constexpr TuningKnobSpec kWelcomeOffset{"yOffset", "Vertical offset", {-120, 120}, 15};
constexpr TuningKnobSpec kHeroSize{"heroSize", "Hero size", {48, 180}, 131};
constexpr TuningKnobSpec kHeroToName{"heroToName", "Hero -> name", {0, 48}, 6};
constexpr TuningKnobSpec kNameToLede{"nameToLede", "Name -> lede", {0, 40}, 6};

constexpr TuningKnobSpec kTopInset{"topInset", "Top inset (text down)", {0, 160}, 52};
constexpr TuningKnobSpec kHeadingToSub{"headingToSub", "Heading -> subtitle", {0, 24}, 7};
constexpr TuningKnobSpec kSubToOption{"subToOption", "Subtitle -> option key", {0, 100}, 34};
constexpr TuningKnobSpec kOptionToLid{"optionToLid", "Option -> lid", {0, 100}, 16};
constexpr TuningKnobSpec kOptionHeight{"optionHeight", "Option box height", {60, 220}, 113};
constexpr TuningKnobSpec kLidHeight{"lidHeight", "Lid box height", {60, 220}, 130};
constexpr TuningKnobSpec kClipWidth{"clipWidth", "Clip width", {160, 360}, 260};

constexpr TuningKnobSpec kScreenOffset{"yOffset", "Vertical offset", {-120, 120}, 11};
constexpr TuningKnobSpec kHeadingToVisual{"headingToVisual", "Heading -> visual", {0, 80}, 14};
constexpr TuningKnobSpec kVisualToLede{"visualToLede", "Visual -> lede", {0, 80}, 0};
constexpr TuningKnobSpec kVisualWidth{"visualW", "Visual width", {120, 360}, 300};
constexpr TuningKnobSpec kVisualHeight{"visualH", "Visual height", {60, 260}, 169};

constexpr TuningKnobSpec kFinaleOffset{"yOffset", "Vertical offset", {-120, 120}, 10};
constexpr TuningKnobSpec kArrowSize{"arrowSize", "Arrow size", {20, 80}, 51};
constexpr TuningKnobSpec kArrowToHeading{"arrowToHeading", "Arrow -> heading", {0, 48}, 19};
constexpr TuningKnobSpec kHeadingToLede{"headingToLede", "Heading -> lede", {0, 40}, 10};

// Where a step page's knobs record their values.
OnboardingStepPage::Record recorder(const OnboardingStepContext& c, OnboardingStep step) {
    return [c, step](std::string_view key, double value) { c.record(step, key, value); };
}

// A fixed gap in a stack, kept so that a knob can change it.
QSpacerItem* addGap(QVBoxLayout* stack, double points) {
    auto* gap = new QSpacerItem(0, px(points), QSizePolicy::Minimum, QSizePolicy::Fixed);
    stack->addSpacerItem(gap);
    return gap;
}

std::function<void(double)> gapKnob(QSpacerItem* gap) {
    return [gap](double v) { gap->changeSize(0, std::max(0, px(v)), QSizePolicy::Minimum, QSizePolicy::Fixed); };
}

// The platform's "arrow.up.right" symbol, drawn: a bold diagonal with an open head.
QPixmap upRightArrow(double pointSize, const QColor& colour) {
    const int side = std::max(1, px(pointSize));
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const double pen = std::max(2.0, side * 0.11);
    painter.setPen(QPen(colour, pen, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const double inset = pen;
    const QPointF tip(side - inset, inset);
    painter.drawLine(QPointF(inset, side - inset), tip);
    QPainterPath head;
    head.moveTo(side * 0.38, inset);
    head.lineTo(tip);
    head.lineTo(side - inset, side * 0.62);
    painter.drawPath(head);
    return pixmap;
}

// A picture label's new box, its picture scaled again from the original.
void resizePicture(QLabel* label, const QPixmap& picture, const QSize& box) {
    label->setFixedSize(box);
    if (!picture.isNull()) {
        label->setPixmap(picture.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
}

std::unique_ptr<QWidget> welcome(const OnboardingStepContext& c) {
    const auto step = OnboardingStep::welcome;
    auto page = std::make_unique<OnboardingStepPage>(recorder(c, step));
    const double heroSize = c.tuned(step, kHeroSize);
    QPixmap hero = loadPicture(c.resource("tavrin-hero", "png"));
    if (hero.isNull()) {
        const QIcon icon = QApplication::windowIcon();
        if (!icon.isNull()) {
            hero = icon.pixmap(px(heroSize), px(heroSize));
        }
    }
    if (hero.isNull() || hero.width() <= 0) {
        hero = QPixmap(104, 104);
        hero.fill(Qt::transparent);
    }
    auto* stack = new QVBoxLayout;
    stack->setSpacing(0);
    QLabel* heroView = pictureLabel(hero, QSize(px(heroSize), px(heroSize)), QStringLiteral("Tavrin"));
    heroView->setObjectName(QStringLiteral("hero"));
    addCentred(stack, heroView);
    const double heroToName = c.tuned(step, kHeroToName);
    QSpacerItem* afterHero = addGap(stack, heroToName);
    addCentred(stack, OnboardingText::name(QStringLiteral("Tavrin")));
    const double nameToLede = c.tuned(step, kNameToLede);
    QSpacerItem* afterName = addGap(stack, nameToLede);
    addCentred(stack,
               OnboardingText::body(QStringLiteral(
                   "Close your MacBook and it keeps working. Your AI agents keep running while you walk away.")));
    const double yOffset = c.tuned(step, kWelcomeOffset);
    QVBoxLayout* outer = centre(page.get(), stack, yOffset);

    page->addKnob(kWelcomeOffset, yOffset, [outer](double v) { placeOffset(outer, v); });
    page->addKnob(kHeroSize, heroSize,
                  [heroView, hero](double v) { resizePicture(heroView, hero, QSize(px(v), px(v))); });
    page->addKnob(kHeroToName, heroToName, gapKnob(afterHero));
    page->addKnob(kNameToLede, nameToLede, gapKnob(afterName));
    return page;
}

std::unique_ptr<QWidget> howItWorks(const OnboardingStepContext& c) {
    const auto step = OnboardingStep::howItWorks;
    auto page = std::make_unique<OnboardingStepPage>(recorder(c, step));
    auto* layout = new QVBoxLayout(page.get());
    const double topInset = c.tuned(step, kTopInset);
    layout->setContentsMargins(30, px(topInset), 30, 0);
    layout->setSpacing(0);
    addCentred(layout, OnboardingText::heading(QStringLiteral("Hold Option, close the lid")));
    const double headingToSub = c.tuned(step, kHeadingToSub);
    QSpacerItem* afterHeading = addGap(layout, headingToSub);
    addCentred(layout, OnboardingText::body(QStringLiteral("That one move arms Tavrin for the close.")));
    const double subToOption = c.tuned(step, kSubToOption);
    QSpacerItem* afterSub = addGap(layout, subToOption);
    const double clipWidth = c.tuned(step, kClipWidth);
    const double optionHeight = c.tuned(step, kOptionHeight);
    // Each clip with its poster, its first frame as a still, so that its card is drawn from the step's first
    // appearance rather than empty until the player's first frame is decoded.
    auto* option = new OnboardingAnimationView(
        QStringLiteral("tavrin-option"), c.resource("tavrin-option", OnboardingAnimationView::kClipType),
        c.resource("tavrin-option", "png"), QStringLiteral("Hold the Option key"), c.reduceMotion, *c.scheduler);
    option->setFixedSize(px(clipWidth), px(optionHeight));
    addCentred(layout, option);
    const double optionToLid = c.tuned(step, kOptionToLid);
    QSpacerItem* afterOption = addGap(layout, optionToLid);
    const double lidHeight = c.tuned(step, kLidHeight);
    auto* lid = new OnboardingAnimationView(
        QStringLiteral("tavrin-lidclose"), c.resource("tavrin-lidclose", OnboardingAnimationView::kClipType),
        c.resource("tavrin-lidclose", "png"), QStringLiteral("Close the MacBook lid"), c.reduceMotion, *c.scheduler);
    lid->setFixedSize(px(clipWidth), px(lidHeight));
    addCentred(layout, lid);
    layout->addStretch(1);
    // The clips move only while the step is seen, and each time from the start.
    const std::array<QPointer<OnboardingAnimationView>, 2> clips{option, lid};
    page->onAppear = [clips] {
        for (const auto& clip : clips) {
            if (clip) {
                clip->play();
            }
        }
    };
    page->onDisappear = [clips] {
        for (const auto& clip : clips) {
            if (clip) {
                clip->pause();
            }
        }
    };

    page->addKnob(kTopInset, topInset,
                  [layout](double v) { layout->setContentsMargins(30, std::max(0, px(v)), 30, 0); });
    page->addKnob(kHeadingToSub, headingToSub, gapKnob(afterHeading));
    page->addKnob(kSubToOption, subToOption, gapKnob(afterSub));
    page->addKnob(kOptionToLid, optionToLid, gapKnob(afterOption));
    page->addKnob(kOptionHeight, optionHeight,
                  [option](double v) { option->setFixedSize(option->minimumWidth(), px(v)); });
    page->addKnob(kLidHeight, lidHeight, [lid](double v) { lid->setFixedSize(lid->minimumWidth(), px(v)); });
    page->addKnob(kClipWidth, clipWidth, [option, lid](double v) {
        option->setFixedSize(px(v), option->minimumHeight());
        lid->setFixedSize(px(v), lid->minimumHeight());
    });
    return page;
}

std::unique_ptr<QWidget> screenDark(const OnboardingStepContext& c) {
    const auto step = OnboardingStep::screenDark;
    auto page = std::make_unique<OnboardingStepPage>(recorder(c, step));
    auto* stack = new QVBoxLayout;
    stack->setSpacing(0);
    addCentred(stack, OnboardingText::heading(QStringLiteral("The screen goes dark")));
    const double headingToVisual = c.tuned(step, kHeadingToVisual);
    QSpacerItem* afterHeading = addGap(stack, headingToVisual);
    // Chosen once: the clip, else its picture, else the drawn laptop at its own size.
    const double visualW = c.tuned(step, kVisualWidth);
    const double visualH = c.tuned(step, kVisualHeight);
    const QSize box(px(visualW), px(visualH));
    const QString accessibility = QStringLiteral("A closed MacBook, still running");
    const QPixmap picture = loadPicture(c.resource("tavrin-closed", "png"));
    QWidget* visual = nullptr;
    QPointer<OnboardingAnimationView> clip;
    QPointer<ClosedLaptopView> drawn;
    // Resizes a video or picture visual; the drawn laptop keeps its own size.
    std::function<void(QSize)> resize;
    if (const auto file = c.resource("tavrin-closed", OnboardingAnimationView::kClipType); !file.empty()) {
        clip = new OnboardingAnimationView(QStringLiteral("tavrin-closed"), file, c.resource("tavrin-closed", "png"),
                                           accessibility, c.reduceMotion, *c.scheduler);
        visual = clip;
        visual->setFixedSize(box);
        resize = [visual](QSize size) { visual->setFixedSize(size); };
    } else if (!picture.isNull()) {
        QLabel* label = pictureLabel(picture, box, accessibility);
        visual = label;
        resize = [label, picture](QSize size) { resizePicture(label, picture, size); };
    } else {
        drawn = new ClosedLaptopView;
        visual = drawn;
    }
    visual->setObjectName(QStringLiteral("screenDarkVisual"));
    addCentred(stack, visual);
    const double visualToLede = c.tuned(step, kVisualToLede);
    QSpacerItem* afterVisual = addGap(stack, visualToLede);
    addCentred(stack, OnboardingText::body(QStringLiteral(
                          "Your Mac keeps running with the lid shut, on battery or power, so your agents keep "
                          "working. Open the lid and you are right back where you left off.")));
    const double yOffset = c.tuned(step, kScreenOffset);
    QVBoxLayout* outer = centre(page.get(), stack, yOffset);
    const std::function<bool()> reduceMotion = c.reduceMotion;
    page->onAppear = [clip, drawn, reduceMotion] {
        if (clip) {
            clip->play();
        }
        if (drawn) {
            drawn->setAnimating(!(reduceMotion && reduceMotion()));
        }
    };
    page->onDisappear = [clip, drawn] {
        if (clip) {
            clip->pause();
        }
        if (drawn) {
            drawn->setAnimating(false);
        }
    };

    page->addKnob(kScreenOffset, yOffset, [outer](double v) { placeOffset(outer, v); });
    page->addKnob(kHeadingToVisual, headingToVisual, gapKnob(afterHeading));
    page->addKnob(kVisualToLede, visualToLede, gapKnob(afterVisual));
    if (resize) {
        page->addKnob(kVisualWidth, visualW,
                      [visual, resize](double v) { resize(QSize(px(v), visual->minimumHeight())); });
        page->addKnob(kVisualHeight, visualH,
                      [visual, resize](double v) { resize(QSize(visual->minimumWidth(), px(v))); });
    }
    return page;
}

std::unique_ptr<QWidget> finale(const OnboardingStepContext& c) {
    const auto step = OnboardingStep::finale;
    auto page = std::make_unique<OnboardingStepPage>(recorder(c, step));
    // The stack's spacing (heading to lede) with its own gap after the arrow; with three items, two gaps.
    auto* stack = new QVBoxLayout;
    stack->setSpacing(0);
    auto* arrow = new QLabel;
    const double arrowSize = c.tuned(step, kArrowSize);
    arrow->setPixmap(upRightArrow(arrowSize, SettingsPalette::accentLink()));
    arrow->setAccessibleName(QStringLiteral("up to the menu bar"));
    arrow->setObjectName(QStringLiteral("arrow"));
    addCentred(stack, arrow);
    const double arrowToHeading = c.tuned(step, kArrowToHeading);
    QSpacerItem* afterArrow = addGap(stack, arrowToHeading);
    addCentred(stack, styled(QStringLiteral("Tavrin lives up here"), 19, QFont::DemiBold,
                             SettingsPalette::textPrimary(), nullptr));
    const double headingToLede = c.tuned(step, kHeadingToLede);
    QSpacerItem* afterHeading = addGap(stack, headingToLede);
    addCentred(stack, OnboardingText::body(QStringLiteral("Look for the orb in your menu bar, at the top right. Hold "
                                                          "Option and close the lid anytime to keep working.")));
    const double yOffset = c.tuned(step, kFinaleOffset);
    QVBoxLayout* outer = centre(page.get(), stack, yOffset);

    page->addKnob(kFinaleOffset, yOffset, [outer](double v) { placeOffset(outer, v); });
    page->addKnob(kArrowSize, arrowSize,
                  [arrow](double v) { arrow->setPixmap(upRightArrow(v, SettingsPalette::accentLink())); });
    page->addKnob(kArrowToHeading, arrowToHeading, gapKnob(afterArrow));
    page->addKnob(kHeadingToLede, headingToLede, gapKnob(afterHeading));
    return page;
}

} // namespace

namespace OnboardingText {

QLabel* heading(const QString& text, QWidget* parent) {
    return styled(text, 17, QFont::DemiBold, SettingsPalette::textPrimary(), parent);
}

QLabel* name(const QString& text, QWidget* parent) {
    return styled(text, 22, QFont::Bold, SettingsPalette::textPrimary(), parent);
}

QLabel* body(const QString& text, QWidget* parent) {
    QLabel* label = styled(text, 13.5, QFont::Normal, SettingsPalette::textSecondary(), parent);
    label->setWordWrap(true);
    // Centred in a layout, a wrapping label is not asked its height for its width; it is fixed here instead.
    label->setFixedWidth(300);
    label->setFixedHeight(label->heightForWidth(300));
    return label;
}

} // namespace OnboardingText

std::unique_ptr<QWidget> makeOnboardingStepView(OnboardingStep step, const OnboardingStepContext& context) {
    std::unique_ptr<QWidget> page;
    switch (step) {
    case OnboardingStep::welcome:
        page = welcome(context);
        break;
    case OnboardingStep::howItWorks:
        page = howItWorks(context);
        break;
    case OnboardingStep::screenDark:
        page = screenDark(context);
        break;
    case OnboardingStep::finale:
        page = finale(context);
        break;
    }
    page->setObjectName(QString::fromUtf8(OnboardingSteps::tuningKey(step).data(),
                                          static_cast<qsizetype>(OnboardingSteps::tuningKey(step).size())));
    return page;
}

} // namespace tavrin
