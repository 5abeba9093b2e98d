/*
 * Paints a flat, rounded push button whose colours follow its kind and the pointer. The enter and
 * leave handlers keep the hover flag and ask for a repaint, and painting then takes its colours
 * from backgroundColor() and titleColor(). Clicking and the pressed state come from
 * QAbstractButton.
 */
#include "Tavrin/settings/UmbraButton.h"

#include "Tavrin/settings/LayoutFont.h"
#include "Tavrin/settings/SettingsPalette.h"

#include <QPainter>
#include <QPainterPath>

namespace tavrin {

UmbraButton::UmbraButton(Kind kind, const QString& title, QWidget* parent) : QAbstractButton(parent), kind_(kind) {
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFont(LayoutFont::sized(font(), 13, QFont::DemiBold));
    setProperty("tavrinRole", "button");
}

void UmbraButton::setCornerRadius(double radius) {
    cornerRadius_ = radius;
    update();
}

QColor UmbraButton::backgroundColor() const {
    if (kind_ == Kind::quiet) {
        return QColor::fromRgbF(1, 1, 1, hovered_ ? 0.12f : 0.07f);
    }
    return hovered_ ? SettingsPalette::accentDeepHover() : SettingsPalette::accentDeep();
}

QColor UmbraButton::titleColor() const {
    return kind_ == Kind::primary ? QColor(Qt::white) : SettingsPalette::textPrimary();
}

QSize UmbraButton::sizeHint() const {
    // A title 60 wide gives 60 + 16 + 28 = 104; the height stays at 28 until the font is taller
    // than 16.
    const QFontMetrics metrics(font());
    // The natural size widened by 14 pt of inset on each side.
    return {metrics.horizontalAdvance(text()) + 16 + 28, std::max(28, metrics.height() + 12)};
}

void UmbraButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Set on the painter before anything is drawn, so the fill and the title dim together.
    p.setOpacity(isDown() ? 0.85 : 1.0);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius_, cornerRadius_);
    p.fillPath(shape, backgroundColor());
    // Disabling changes the title's colour alone; the fill stays as it is.
    p.setPen(isEnabled() ? titleColor() : SettingsPalette::textTertiary());
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}

void UmbraButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void UmbraButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace tavrin
