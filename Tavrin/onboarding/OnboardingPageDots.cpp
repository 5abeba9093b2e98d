#include "Tavrin/onboarding/OnboardingPageDots.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QVariantAnimation>

#include <algorithm>
#include <utility>

namespace tavrin {

namespace {

constexpr float kIdleAlpha = 0.22f;

// Left edge and width of dot i while the dot at index active is the pill.
std::pair<double, double> dotSpan(int i, int active) {
    constexpr int step = OnboardingPageDots::kDotSize + OnboardingPageDots::kGap;
    if (i <= active) {
        return {i * step, i == active ? OnboardingPageDots::kActiveWidth : OnboardingPageDots::kDotSize};
    }
    return {active * step + OnboardingPageDots::kActiveWidth + OnboardingPageDots::kGap + (i - active - 1) * step,
            OnboardingPageDots::kDotSize};
}

double mix(double a, double b, double t) {
    return a + (b - a) * t;
}

// Screen readers meet the dots as one group named for the step ("Step 2 of 4"), not as a bare drawing area.
QAccessibleInterface* dotsAccessible(const QString&, QObject* object) {
    if (auto* dots = dynamic_cast<OnboardingPageDots*>(object)) {
        return new QAccessibleWidget(dots, QAccessible::Grouping);
    }
    return nullptr;
}

} // namespace

OnboardingPageDots::OnboardingPageDots(int count, std::function<bool()> reduceMotion, QWidget* parent)
    : QWidget(parent), reduceMotion_(std::move(reduceMotion)), count_(std::max(1, count)) {
    // Qt drops its accessibility factories with the application object and ignores a second install of the same
    // one, so every set of dots makes sure its factory is there.
    QAccessible::installFactory(dotsAccessible);
    setFixedSize(widthFor(count_), kDotSize);
    // The ui instrument shows the dots as one line: their count and the active index.
    setProperty("tavrinRole", "dots");
    move_ = new QVariantAnimation(this);
    move_->setStartValue(0.0);
    move_->setEndValue(1.0);
    move_->setDuration(kMoveMilliseconds);
    move_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(move_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        progress_ = value.toDouble();
        update();
    });
    describe();
}

OnboardingPageDots::~OnboardingPageDots() = default;

void OnboardingPageDots::setCount(int count) {
    if (count < 1 || count == count_) {
        return;
    }
    finishMoving();
    count_ = count;
    active_ = std::min(active_, count_ - 1);
    from_ = active_;
    setFixedSize(widthFor(count_), kDotSize);
    describe();
    update();
}

void OnboardingPageDots::setActive(int index) {
    const int target = std::clamp(index, 0, count_ - 1);
    if (target != active_) {
        // A move that is under way starts the next one from where the pill is heading.
        finishMoving();
        from_ = active_;
        active_ = target;
        if (!(reduceMotion_ && reduceMotion_())) {
            progress_ = 0;
            move_->start();
        } else {
            from_ = active_;
        }
    }
    describe();
    update();
}

bool OnboardingPageDots::isMoving() const {
    return move_->state() == QAbstractAnimation::Running;
}

void OnboardingPageDots::finishMoving() {
    move_->stop();
    progress_ = 1;
    from_ = active_;
    update();
}

void OnboardingPageDots::describe() {
    setAccessibleName(QStringLiteral("Step %1 of %2").arg(active_ + 1).arg(count_));
    setProperty("tavrinText", QString::number(count_));
    setProperty("tavrinStates", QStringList{QStringLiteral("active %1").arg(active_)});
}

void OnboardingPageDots::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QColor label = palette().color(QPalette::WindowText);
    const double t = isMoving() ? progress_ : 1.0;
    const double y = (height() - kDotSize) / 2.0;
    for (int i = 0; i < count_; ++i) {
        const auto [fromX, fromW] = dotSpan(i, from_);
        const auto [toX, toW] = dotSpan(i, active_);
        const double fromAlpha = i == from_ ? 1.0 : kIdleAlpha;
        const double toAlpha = i == active_ ? 1.0 : kIdleAlpha;
        QColor colour = label;
        colour.setAlphaF(static_cast<float>(label.alphaF() * mix(fromAlpha, toAlpha, t)));
        QPainterPath dot;
        dot.addRoundedRect(QRectF(mix(fromX, toX, t), y, mix(fromW, toW, t), kDotSize), 3, 3);
        painter.fillPath(dot, colour);
    }
}

} // namespace tavrin
