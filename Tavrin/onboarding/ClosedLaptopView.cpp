#include "Tavrin/onboarding/ClosedLaptopView.h"

#include "Tavrin/settings/LayoutFont.h"
#include "Tavrin/settings/SettingsPalette.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVariantAnimation>

namespace tavrin {

namespace {
// Each way of a pulse; the animation runs there and back, forever.
constexpr int kPulseMs = 1400;
} // namespace

ClosedLaptopView::ClosedLaptopView(QWidget* parent) : QWidget(parent) {
    setFixedSize(kWidth, kHeight);
    setAccessibleName(QStringLiteral("A closed MacBook, still running"));
    auto* working = new QLabel(QStringLiteral("Working"), this);
    working->setFont(LayoutFont::sized(working->font(), 11));
    QPalette palette = working->palette();
    palette.setColor(QPalette::WindowText, SettingsPalette::textSecondary());
    working->setPalette(palette);
    working->adjustSize();
    // Its centre 7 right of the view's, its top at the view's top.
    working->move(kWidth / 2 + 7 - working->width() / 2, 0);
}

ClosedLaptopView::~ClosedLaptopView() {
    removeAnimations();
}

QVariantAnimation* ClosedLaptopView::makePulse(const QString& name, double from, double to, double* target) {
    auto* pulse = new QVariantAnimation(this);
    pulse->setObjectName(name);
    pulse->setDuration(2 * kPulseMs);
    pulse->setKeyValueAt(0, from);
    pulse->setKeyValueAt(0.5, to);
    pulse->setKeyValueAt(1, from);
    pulse->setLoopCount(-1);
    connect(pulse, &QVariantAnimation::valueChanged, this, [this, target](const QVariant& value) {
        *target = value.toDouble();
        update();
    });
    *target = from;
    pulse->start();
    return pulse;
}

void ClosedLaptopView::removeAnimations() {
    delete breathe_;
    delete blink_;
    breathe_ = nullptr;
    blink_ = nullptr;
}

void ClosedLaptopView::setAnimating(bool animating) {
    removeAnimations();
    glowOpacity_ = kStillGlow;
    dotOpacity_ = kStillDot;
    if (animating) {
        breathe_ = makePulse(QStringLiteral("breathe"), 0.35, 0.9, &glowOpacity_);
        blink_ = makePulse(QStringLiteral("blink"), 0.45, 1.0, &dotOpacity_);
    }
    update();
}

QVariantAnimation* ClosedLaptopView::animation(const QString& name) const {
    for (QVariantAnimation* a : {breathe_, blink_}) {
        if (a != nullptr && a->objectName() == name) {
            return a;
        }
    }
    return nullptr;
}

void ClosedLaptopView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double h = height();

    QColor glowStart = SettingsPalette::accentDeep();
    glowStart.setAlphaF(0.5f);
    QColor glowEnd = glowStart;
    glowEnd.setAlphaF(0.0f);
    const QRectF glow((w - 150) / 2, h - 16, 150, 26);
    QRadialGradient radial(glow.center(), glow.width() / 2);
    radial.setColorAt(0, glowStart);
    radial.setColorAt(1, glowEnd);
    painter.save();
    painter.setOpacity(glowOpacity_);
    // The gradient is round; squash it into the glow's flat ellipse.
    painter.translate(glow.center());
    painter.scale(1.0, glow.height() / glow.width());
    painter.translate(-glow.center());
    painter.fillRect(QRectF(glow.x(), glow.center().y() - glow.width() / 2, glow.width(), glow.width()), radial);
    painter.restore();

    const QRectF slab((w - 210) / 2, h - 25, 210, 15);
    QPainterPath slabPath;
    slabPath.addRoundedRect(slab.adjusted(0.25, 0.25, -0.25, -0.25), 7, 7);
    QLinearGradient fill(slab.topLeft(), slab.bottomLeft());
    fill.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.2f));
    fill.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0.11f));
    painter.fillPath(slabPath, fill);
    painter.setPen(QPen(QColor(255, 255, 255, 60), 0.5));
    painter.drawPath(slabPath);

    QPainterPath dot;
    dot.addRoundedRect(QRectF(w / 2 - 26, 5, 7, 7), 3.5, 3.5);
    painter.setOpacity(dotOpacity_);
    painter.fillPath(dot, SettingsPalette::accentLink());
}

} // namespace tavrin
