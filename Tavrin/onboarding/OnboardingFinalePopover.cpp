#include "Tavrin/onboarding/OnboardingFinalePopover.h"

#include "Tavrin/settings/LayoutFont.h"
#include "Tavrin/settings/SettingsPalette.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include <algorithm>

namespace tavrin {

namespace {

constexpr int kOrbSize = 28;
constexpr int kCornerRadius = 10;

// The bundle's orb, drawn as a template tinted in the accent; null when the resource is missing or unreadable.
QPixmap tintedOrb(const std::filesystem::path& resources, qreal ratio) {
    if (resources.empty()) {
        return {};
    }
    QSvgRenderer renderer(QString::fromStdString((resources / "orb-active.svg").string()));
    if (!renderer.isValid()) {
        return {};
    }
    QPixmap pixmap(QSize(kOrbSize, kOrbSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Proportionally inside the square, centred.
    QSizeF size = renderer.defaultSize();
    size.scale(kOrbSize, kOrbSize, Qt::KeepAspectRatio);
    renderer.render(&painter, QRectF(QPointF((kOrbSize - size.width()) / 2, (kOrbSize - size.height()) / 2), size));
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRect(0, 0, kOrbSize, kOrbSize), SettingsPalette::accentIcon());
    return pixmap;
}

} // namespace

OnboardingFinalePopover::OnboardingFinalePopover(const std::filesystem::path& resourcesDirectory)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus) {
    setWindowTitle(QString::fromUtf8(kText));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);

    orb_ = new QLabel(this);
    orb_->setFixedSize(kOrbSize, kOrbSize);
    orb_->setProperty("tavrinRole", "none");
    const QPixmap orb = tintedOrb(resourcesDirectory, devicePixelRatioF());
    if (!orb.isNull()) {
        orb_->setPixmap(orb);
    }

    label_ = new QLabel(QString::fromUtf8(kText), this);
    label_->setFont(LayoutFont::sized(label_->font(), 17, QFont::DemiBold));
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, SettingsPalette::textPrimary());
    label_->setPalette(palette);
    label_->adjustSize();

    label_->move(18 + kOrbSize + 11, 0);
    setFixedSize(label_->geometry().right() + 1 + 18, kArrowHeight + 14 + label_->height() + 14);
    arrowX_ = width() / 2;
    layOut();
}

// Side by side: the orb 18 from the leading edge, the label 11 after it and 18 from the trailing edge. The label's
// 14 above and below set the body's height; the orb is centred on it. The arrow's strip is above or below the body.
void OnboardingFinalePopover::layOut() {
    const int bodyTop = arrowOnTop_ ? kArrowHeight : 0;
    label_->move(label_->x(), bodyTop + 14);
    orb_->move(18, label_->y() + (label_->height() - kOrbSize) / 2);
    update();
}

void OnboardingFinalePopover::place(const QRect& button, const QRect& screen) {
    const int tipX = button.center().x();
    const int minX = screen.left() + kScreenMargin;
    const int maxX = std::max(minX, screen.right() + 1 - kScreenMargin - width());
    const int x = std::clamp(tipX - width() / 2, minX, maxX);
    // The arrow stays on the straight part of the edge.
    const int inset = kCornerRadius + kArrowWidth / 2;
    arrowX_ = std::clamp(tipX - x, inset, std::max(inset, width() - inset));
    // Below the button; above it when the screen ends first (a bar at the bottom of the screen).
    const bool fitsBelow = button.bottom() + 1 + height() <= screen.bottom() + 1;
    const bool fitsAbove = button.top() - height() >= screen.top();
    arrowOnTop_ = fitsBelow || !fitsAbove;
    move(x, arrowOnTop_ ? button.bottom() + 1 : button.top() - height());
    layOut();
}

void OnboardingFinalePopover::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && keyWindow_ && keyWindow_->isVisible()) {
        keyWindow_->activateWindow();
    }
}

void OnboardingFinalePopover::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body = arrowOnTop_ ? QRectF(rect()).adjusted(0.5, kArrowHeight + 0.5, -0.5, -0.5)
                                    : QRectF(rect()).adjusted(0.5, 0.5, -0.5, -kArrowHeight - 0.5);
    QPainterPath shape;
    shape.addRoundedRect(body, kCornerRadius, kCornerRadius);
    // The arrow's base overlaps the body by a point so that the two join without a seam.
    const double base = arrowOnTop_ ? body.top() + 1 : body.bottom() - 1;
    const double tip = arrowOnTop_ ? 0.5 : height() - 0.5;
    QPainterPath arrow;
    arrow.moveTo(arrowX_ - kArrowWidth / 2.0, base);
    arrow.lineTo(arrowX_, tip);
    arrow.lineTo(arrowX_ + kArrowWidth / 2.0, base);
    arrow.closeSubpath();
    shape = shape.united(arrow);
    painter.fillPath(shape, QColor(40, 43, 51, 250));
    painter.setPen(QPen(QColor(255, 255, 255, 40), 1));
    painter.drawPath(shape);
}

} // namespace tavrin
