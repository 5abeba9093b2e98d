#include "Tavrin/onboarding/OnboardingTunePanel.h"

#include "Tavrin/onboarding/TunableStep.h"
#include "Tavrin/settings/LayoutFont.h"
#include "Tavrin/windows/AppWindowStyle.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabBar>
#include <QVBoxLayout>

#include <cmath>

namespace tavrin {

namespace {

constexpr int kRowWidth = 344;
constexpr int kRowHeight = 28;
constexpr int kLabelWidth = 152;
constexpr int kSliderWidth = 130;
constexpr int kValueWidth = 36;
constexpr const char* kSegments[] = {"Welcome", "How", "Screen", "Finale"};

int sliderValue(double value) {
    return static_cast<int>(std::lround(value));
}

// label, slider, value: the value follows the slider.
QWidget* knobRow(const TuningKnob& knob) {
    auto* row = new QWidget;
    row->setFixedSize(kRowWidth, kRowHeight);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* label = new QLabel(QString::fromStdString(knob.label));
    label->setFont(LayoutFont::sized(label->font(), 12));
    label->setFixedWidth(kLabelWidth);
    layout->addWidget(label, 0, Qt::AlignVCenter);
    layout->addSpacing(6);

    auto* slider = new QSlider(Qt::Horizontal);
    slider->setFixedWidth(kSliderWidth);
    slider->setAccessibleName(QString::fromStdString(knob.label));
    slider->setRange(sliderValue(knob.range.lower), sliderValue(knob.range.upper));
    const double current = knob.get ? knob.get() : 0.0;
    slider->setValue(sliderValue(current));
    layout->addWidget(slider, 0, Qt::AlignVCenter);
    layout->addSpacing(8);

    // At least its 36, and whatever the row has left, so that it ends at the row's trailing edge.
    auto* value = new QLabel(OnboardingTunePanel::formatValue(current));
    value->setFont(LayoutFont::sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), 12));
    value->setMinimumWidth(kValueWidth);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(value, 1, Qt::AlignVCenter);

    // Connected after the initial value, so that showing a row records nothing.
    QObject::connect(slider, &QSlider::valueChanged, value, [set = knob.set, value](int v) {
        if (set) {
            set(v);
        }
        value->setText(OnboardingTunePanel::formatValue(v));
    });
    return row;
}

} // namespace

OnboardingTunePanel::OnboardingTunePanel() {
    // A floating utility window that stays up while the application is inactive.
    window_ = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
    window_->setAttribute(Qt::WA_MacAlwaysShowToolWindow);
    window_->setWindowTitle(QString::fromUtf8(kTitle));
    window_->resize(kWidth, kHeight);
    // Dark as the walkthrough beside it and the application's other windows, whatever the system's appearance.
    AppWindowStyle::applyDarkPalette(*window_);

    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(16);

    picker_ = new QTabBar;
    picker_->setDrawBase(false);
    picker_->setExpanding(false);
    picker_->setFocusPolicy(Qt::NoFocus);
    for (const char* segment : kSegments) {
        picker_->addTab(QString::fromUtf8(segment));
    }
    // Drawn as one rounded segmented control rather than as tabs, in the window's colours: a style sheet's
    // palette() is the application's palette, not the window's.
    const QPalette& colours = window_->palette();
    const auto colour = [&colours](QPalette::ColorRole role) { return colours.color(role).name(); };
    picker_->setStyleSheet(
        QStringLiteral("QTabBar::tab { padding: 3px 12px; margin: 0; border: 1px solid %1; border-left: none; "
                       "background: %2; color: %3; }"
                       "QTabBar::tab:first { border-left: 1px solid %1; border-top-left-radius: 6px; "
                       "border-bottom-left-radius: 6px; }"
                       "QTabBar::tab:last { border-top-right-radius: 6px; border-bottom-right-radius: 6px; }"
                       "QTabBar::tab:selected { background: %4; color: %5; }")
            .arg(colour(QPalette::Mid), colour(QPalette::Button), colour(QPalette::ButtonText),
                 colour(QPalette::Highlight), colour(QPalette::HighlightedText)));
    QObject::connect(picker_, &QTabBar::currentChanged, window_.get(), [this](int index) { pickerChanged(index); });
    auto* pickerRow = new QHBoxLayout;
    pickerRow->setContentsMargins(0, 0, 0, 0);
    pickerRow->addWidget(picker_);
    pickerRow->addStretch(1);
    layout->addLayout(pickerRow);

    knobStack_ = new QWidget;
    knobLayout_ = new QVBoxLayout(knobStack_);
    knobLayout_->setContentsMargins(0, 0, 0, 0);
    knobLayout_->setSpacing(8);
    knobLayout_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(knobStack_);
    layout->addStretch(1);
}

OnboardingTunePanel::~OnboardingTunePanel() = default;

QString OnboardingTunePanel::formatValue(double value) {
    return QString::asprintf("%.0f", value);
}

void OnboardingTunePanel::show(const QWidget* beside) {
    if (beside) {
        const QRect frame = beside->frameGeometry();
        window_->move(frame.x() + frame.width() + 16, frame.y());
    }
    window_->show();
    window_->raise();
}

void OnboardingTunePanel::pickerChanged(int index) {
    if (index < 0 || index >= OnboardingSteps::count()) {
        return;
    }
    if (onJump) {
        onJump(kOnboardingSteps[static_cast<std::size_t>(index)]);
    }
}

void OnboardingTunePanel::showKnobs(OnboardingStep step, QWidget* page) {
    {
        // Selecting the shown step is not a jump.
        const QSignalBlocker blocker(picker_);
        picker_->setCurrentIndex(OnboardingSteps::index(step));
    }
    // Off the panel now, destroyed once the event that led here has finished with them.
    while (QLayoutItem* item = knobLayout_->takeAt(0)) {
        if (QWidget* row = item->widget()) {
            row->hide();
            row->setParent(nullptr);
            row->deleteLater();
        }
        delete item;
    }
    auto* tunable = dynamic_cast<TunableStep*>(page);
    if (!tunable) {
        auto* note = new QLabel(QString::fromUtf8(kNoKnobs));
        note->setForegroundRole(QPalette::PlaceholderText);
        knobLayout_->addWidget(note);
        return;
    }
    for (const TuningKnob& knob : tunable->knobs()) {
        knobLayout_->addWidget(knobRow(knob));
    }
}

} // namespace tavrin
