#include "Tavrin/onboarding/OnboardingPageDots.h"

#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <algorithm>

namespace tavrin {

OnboardingPageDots::OnboardingPageDots(int count, QWidget* parent) : QWidget(parent), count_(std::max(1, count)) {
    setFixedSize(widthFor(count_), kDotSize);
    // The ui instrument reads the dots through their accessible name, not as a control.
    setProperty("tavrinRole", "none");
    describe();
}

void OnboardingPageDots::setCount(int count) {
    if (count < 1 || count == count_) {
        return;
    }
    count_ = count;
    active_ = std::min(active_, count_ - 1);
    setFixedSize(widthFor(count_), kDotSize);
    describe();
    update();
}

void OnboardingPageDots::setActive(int index) {
    active_ = std::clamp(index, 0, count_ - 1);
    describe();
    update();
}

void OnboardingPageDots::describe() {
    setAccessibleName(QStringLiteral("Step %1 of %2").arg(active_ + 1).arg(count_));
    setProperty("tavrinText", QString::number(count_));
    setProperty("value", active_);
}

void OnboardingPageDots::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QColor label = palette().color(QPalette::WindowText);
    QColor idle = label;
    idle.setAlphaF(0.22f);
    const double y = (height() - kDotSize) / 2.0;
    double x = 0;
    for (int i = 0; i < count_; ++i) {
        const double w = i == active_ ? kActiveWidth : kDotSize;
        QPainterPath dot;
        dot.addRoundedRect(QRectF(x, y, w, kDotSize), 3, 3);
        painter.fillPath(dot, i == active_ ? label : idle);
        x += w + kGap;
    }
}

} // namespace tavrin
