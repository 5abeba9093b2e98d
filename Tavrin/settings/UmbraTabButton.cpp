/*
 * Paints one tab as a symbol, a title and an underline, and reports its selection through a
 * property. Selection is set from outside and hover by the enter and leave handlers; both go
 * through restyle(), which publishes the property and schedules the repaint. A click does not
 * select the tab by itself.
 */
#include "Tavrin/settings/UmbraTabButton.h"

#include "Tavrin/settings/LayoutFont.h"
#include "Tavrin/settings/SettingsPalette.h"

#include <QPainter>

namespace tavrin {

namespace {
constexpr int kSymbolGap = 5;
} // namespace

UmbraTabButton::UmbraTabButton(const QString& title, const QIcon& symbol, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol) {
    setText(title);
    setFixedHeight(26);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFont(LayoutFont::sized(font(), 13, QFont::Medium));
    setProperty("tavrinRole", "tab");
    restyle();
}

void UmbraTabButton::setSelectedTab(bool selected) {
    selected_ = selected;
    restyle();
}

QColor UmbraTabButton::stateColor() const {
    return selected_ || hovered_ ? SettingsPalette::textPrimary() : SettingsPalette::textSecondary();
}

void UmbraTabButton::restyle() {
    // The ui instrument reads the selection from here.
    setProperty("selected", selected_);
    update();
}

QSize UmbraTabButton::sizeHint() const {
    const QFontMetrics metrics(font());
    const int symbol = symbol_.isNull() ? 0 : kSymbolSize + kSymbolGap;
    // The extra 8 leaves 4 on each side: a title 40 wide with a symbol gives 68, and painting
    // starts the content at x = 4.
    return {symbol + metrics.horizontalAdvance(text()) + 8, 26};
}

void UmbraTabButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = stateColor();
    const QFontMetrics metrics(font());
    const int symbol = symbol_.isNull() ? 0 : kSymbolSize + kSymbolGap;
    const int contentWidth = symbol + metrics.horizontalAdvance(text());
    int x = (width() - contentWidth) / 2;
    // The bottom 4 are kept clear for the underline, so at height 26 the centre is 11 and the
    // symbol's top is 11 - 7 = 4.
    const int centreY = (height() - 4) / 2;
    if (!symbol_.isNull()) {
        // The symbol is drawn in the state colour: its shape, filled with the colour.
        QPixmap mask = symbol_.pixmap(QSize(kSymbolSize, kSymbolSize), devicePixelRatioF());
        QPixmap tinted(mask.size());
        tinted.setDevicePixelRatio(mask.devicePixelRatio());
        tinted.fill(Qt::transparent);
        {
            // This painter lives in its own block because it must have finished with the pixmap
            // before the pixmap is drawn below.
            QPainter t(&tinted);
            t.drawPixmap(0, 0, mask);
            // Source-atop keeps the alpha already there and replaces the colour, so the symbol's
            // own colour does not matter, and clear pixels stay clear.
            t.setCompositionMode(QPainter::CompositionMode_SourceAtop);
            // The rectangle is in device pixels, 30 × 30 at ratio 2, which more than covers the 15
            // × 15 points.
            t.fillRect(tinted.rect(), colour);
        }
        p.drawPixmap(x, centreY - kSymbolSize / 2, tinted);
        x += symbol;
    }
    p.setPen(colour);
    p.setFont(font());
    p.drawText(QRect(x, 0, width() - x, height() - 4), Qt::AlignVCenter | Qt::AlignLeft, text());
    if (underlineVisible()) {
        p.setPen(Qt::NoPen);
        p.setBrush(SettingsPalette::accentLink());
        p.drawRoundedRect(underlineRect(), 1, 1);
    }
}

void UmbraTabButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    restyle();
    QAbstractButton::enterEvent(event);
}

void UmbraTabButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    restyle();
    QAbstractButton::leaveEvent(event);
}

} // namespace tavrin
