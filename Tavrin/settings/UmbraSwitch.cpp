/*
 * Paints a fixed-size toggle from the checked and enabled states that QAbstractButton keeps, so it
 * holds no state of its own.
 */
#include "Tavrin/settings/UmbraSwitch.h"

#include "Tavrin/settings/SettingsPalette.h"

#include <QPainter>

namespace tavrin {

UmbraSwitch::UmbraSwitch(const QString& accessibleName, QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setAccessibleName(accessibleName);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    setProperty("tavrinRole", "switch");
    setProperty("tavrinText", accessibleName);
}

void UmbraSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isEnabled() ? 1.0 : 0.4);
    // At 32 × 18 the track is 30 × 16 from (1, 1) and the knob 12 across; its left edge is at 3
    // when off and at 31 - 2 - 12 = 17 when on.
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? SettingsPalette::accentDeepHover() : QColor::fromRgbF(1, 1, 1, 0.16f));
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const qreal knob = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

} // namespace tavrin
