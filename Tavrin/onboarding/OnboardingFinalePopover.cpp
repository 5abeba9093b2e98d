#include "Tavrin/onboarding/OnboardingFinalePopover.h"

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
    QFont font = label_->font();
    font.setPointSizeF(17);
    font.setWeight(QFont::DemiBold);
    label_->setFont(font);
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, SettingsPalette::textPrimary());
    label_->setPalette(palette);
    label_->adjustSize();

    // Side by side: the orb 18 from the leading edge, the label 11 after it and 18 from the trailing edge. The
    // label's 14 above and below set the body's height; the orb is centred on it. The arrow sits above the body.
    const int bodyTop = kArrowHeight;
    label_->move(18 + kOrbSize + 11, bodyTop + 14);
    orb_->move(18, label_->y() + (label_->height() - kOrbSize) / 2);
    setFixedSize(label_->geometry().right() + 1 + 18, label_->geometry().bottom() + 1 + 14);
    arrowX_ = width() / 2;
}

void OnboardingFinalePopover::placeUnder(const QRect& button, const QRect& screen) {
    const int tipX = button.center().x();
    const int minX = screen.left() + kScreenMargin;
    const int maxX = std::max(minX, screen.right() + 1 - kScreenMargin - width());
    const int x = std::clamp(tipX - width() / 2, minX, maxX);
    // The arrow stays on the straight part of the top edge.
    const int inset = kCornerRadius + kArrowWidth / 2;
    arrowX_ = std::clamp(tipX - x, inset, std::max(inset, width() - inset));
    move(x, button.bottom() + 1);
    update();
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
    const QRectF body = QRectF(rect()).adjusted(0.5, kArrowHeight + 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(body, kCornerRadius, kCornerRadius);
    QPainterPath arrow;
    arrow.moveTo(arrowX_ - kArrowWidth / 2.0, body.top() + 1);
    arrow.lineTo(arrowX_, 0.5);
    arrow.lineTo(arrowX_ + kArrowWidth / 2.0, body.top() + 1);
    arrow.closeSubpath();
    shape = shape.united(arrow);
    painter.fillPath(shape, QColor(40, 43, 51, 250));
    painter.setPen(QPen(QColor(255, 255, 255, 40), 1));
    painter.drawPath(shape);
}

} // namespace tavrin
