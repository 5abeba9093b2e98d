#include "Tavrin/onboarding/OnboardingStepViews.h"

#include "Tavrin/onboarding/ClosedLaptopView.h"
#include "Tavrin/onboarding/OnboardingAnimationView.h"
#include "Tavrin/onboarding/OnboardingStepPage.h"
#include "Tavrin/settings/SettingsPalette.h"
#include "Tavrin/onboarding/OnboardingTuning.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <system_error>

namespace tavrin {

double OnboardingStepContext::tuned(OnboardingStep step, std::string_view key, double fallback) const {
    return tuning ? tuning->value(OnboardingSteps::tuningKey(step), key, fallback) : fallback;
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

QLabel* styled(const QString& text, int pixelSize, QFont::Weight weight, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->setAlignment(Qt::AlignHCenter);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

int px(double points) { return static_cast<int>(std::lround(points)); }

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

// The stack centred in the page, its centre moved down by yOffset, at least 30 from the sides.
void centre(QWidget* page, QVBoxLayout* stack, double yOffset) {
    auto* outer = new QVBoxLayout(page);
    const int shift = px(2 * yOffset);
    outer->setContentsMargins(30, std::max(0, shift), 30, std::max(0, -shift));
    outer->addStretch(1);
    outer->addLayout(stack);
    outer->addStretch(1);
}

void addCentred(QVBoxLayout* stack, QWidget* item) { stack->addWidget(item, 0, Qt::AlignHCenter); }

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

std::unique_ptr<QWidget> welcome(const OnboardingStepContext& c) {
    auto page = std::make_unique<QWidget>();
    const auto step = OnboardingStep::welcome;
    const int heroSize = px(c.tuned(step, "heroSize", 131));
    QPixmap hero = loadPicture(c.resource("tavrin-hero", "png"));
    if (hero.isNull()) {
        const QIcon icon = QApplication::windowIcon();
        if (!icon.isNull()) {
            hero = icon.pixmap(heroSize, heroSize);
        }
    }
    if (hero.isNull() || hero.width() <= 0) {
        hero = QPixmap(104, 104);
        hero.fill(Qt::transparent);
    }
    auto* stack = new QVBoxLayout;
    stack->setSpacing(0);
    addCentred(stack, pictureLabel(hero, QSize(heroSize, heroSize), QStringLiteral("Tavrin")));
    stack->addSpacing(px(c.tuned(step, "heroToName", 6)));
    addCentred(stack, OnboardingText::name(QStringLiteral("Tavrin")));
    stack->addSpacing(px(c.tuned(step, "nameToLede", 6)));
    addCentred(stack, OnboardingText::body(QStringLiteral(
                          "Close your MacBook and it keeps working. Your AI agents keep running while you walk away.")));
    centre(page.get(), stack, c.tuned(step, "yOffset", 15));
    return page;
}

std::unique_ptr<QWidget> howItWorks(const OnboardingStepContext& c) {
    auto page = std::make_unique<OnboardingStepPage>();
    const auto step = OnboardingStep::howItWorks;
    auto* layout = new QVBoxLayout(page.get());
    layout->setContentsMargins(30, px(c.tuned(step, "topInset", 52)), 30, 0);
    layout->setSpacing(0);
    addCentred(layout, OnboardingText::heading(QStringLiteral("Hold Option, close the lid")));
    layout->addSpacing(px(c.tuned(step, "headingToSub", 7)));
    addCentred(layout, OnboardingText::body(QStringLiteral("That one move arms Tavrin for the close.")));
    layout->addSpacing(px(c.tuned(step, "subToOption", 34)));
    const int clipWidth = px(c.tuned(step, "clipWidth", 260));
    auto* option =
        new OnboardingAnimationView(QStringLiteral("tavrin-option"),
                                    c.resource("tavrin-option", OnboardingAnimationView::kClipType), {},
                                    QStringLiteral("Hold the Option key"), c.reduceMotion);
    option->setFixedSize(clipWidth, px(c.tuned(step, "optionHeight", 113)));
    addCentred(layout, option);
    layout->addSpacing(px(c.tuned(step, "optionToLid", 16)));
    auto* lid =
        new OnboardingAnimationView(QStringLiteral("tavrin-lidclose"),
                                    c.resource("tavrin-lidclose", OnboardingAnimationView::kClipType), {},
                                    QStringLiteral("Close the MacBook lid"), c.reduceMotion);
    lid->setFixedSize(clipWidth, px(c.tuned(step, "lidHeight", 130)));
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
    return page;
}

std::unique_ptr<QWidget> screenDark(const OnboardingStepContext& c) {
    auto page = std::make_unique<OnboardingStepPage>();
    const auto step = OnboardingStep::screenDark;
    auto* stack = new QVBoxLayout;
    stack->setSpacing(0);
    addCentred(stack, OnboardingText::heading(QStringLiteral("The screen goes dark")));
    stack->addSpacing(px(c.tuned(step, "headingToVisual", 14)));
    // Chosen once: the clip, else its picture, else the drawn laptop at its own size.
    const QSize box(px(c.tuned(step, "visualW", 300)), px(c.tuned(step, "visualH", 169)));
    const QString accessibility = QStringLiteral("A closed MacBook, still running");
    const QPixmap picture = loadPicture(c.resource("tavrin-closed", "png"));
    QWidget* visual = nullptr;
    QPointer<OnboardingAnimationView> clip;
    QPointer<ClosedLaptopView> drawn;
    if (const auto file = c.resource("tavrin-closed", OnboardingAnimationView::kClipType); !file.empty()) {
        clip = new OnboardingAnimationView(QStringLiteral("tavrin-closed"), file, c.resource("tavrin-closed", "png"),
                                           accessibility, c.reduceMotion);
        visual = clip;
        visual->setFixedSize(box);
    } else if (!picture.isNull()) {
        visual = pictureLabel(picture, box, accessibility);
    } else {
        drawn = new ClosedLaptopView;
        visual = drawn;
    }
    visual->setObjectName(QStringLiteral("screenDarkVisual"));
    addCentred(stack, visual);
    stack->addSpacing(px(c.tuned(step, "visualToLede", 0)));
    addCentred(stack, OnboardingText::body(QStringLiteral(
                          "Your Mac keeps running with the lid shut, on battery or power, so your agents keep "
                          "working. Open the lid and you are right back where you left off.")));
    centre(page.get(), stack, c.tuned(step, "yOffset", 11));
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
    return page;
}

std::unique_ptr<QWidget> finale(const OnboardingStepContext& c) {
    auto page = std::make_unique<QWidget>();
    const auto step = OnboardingStep::finale;
    auto* stack = new QVBoxLayout;
    stack->setSpacing(0);
    auto* arrow = new QLabel;
    arrow->setPixmap(upRightArrow(c.tuned(step, "arrowSize", 51), SettingsPalette::accentLink()));
    arrow->setAccessibleName(QStringLiteral("up to the menu bar"));
    addCentred(stack, arrow);
    stack->addSpacing(px(c.tuned(step, "arrowToHeading", 19)));
    addCentred(stack, styled(QStringLiteral("Tavrin lives up here"), 19, QFont::DemiBold,
                             SettingsPalette::textPrimary(), nullptr));
    stack->addSpacing(px(c.tuned(step, "headingToLede", 10)));
    addCentred(stack, OnboardingText::body(QStringLiteral("Look for the orb in your menu bar, at the top right. Hold "
                                                          "Option and close the lid anytime to keep working.")));
    centre(page.get(), stack, c.tuned(step, "yOffset", 10));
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
    QLabel* label = styled(text, 14, QFont::Normal, SettingsPalette::textSecondary(), parent);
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
    case OnboardingStep::welcome: page = welcome(context); break;
    case OnboardingStep::howItWorks: page = howItWorks(context); break;
    case OnboardingStep::screenDark: page = screenDark(context); break;
    case OnboardingStep::finale: page = finale(context); break;
    }
    page->setObjectName(QString::fromUtf8(OnboardingSteps::tuningKey(step).data(),
                                          static_cast<qsizetype>(OnboardingSteps::tuningKey(step).size())));
    return page;
}

} // namespace tavrin
