/*
 * Paints a corner of a keyboard around one key that can be pressed and lit. drawOptionKeyboard()
 * derives a scale from the picture's height, lays out the deck and keys in those units, and hands
 * each key to drawKey(). drawKey() paints from back to front: halo, side, top, outline, then the
 * labels. Both restore the painter's state, so keys do not affect one another except by being
 * painted over.
 */
#include "tools/onboarding-art/KeyboardArt.h"

#include "tools/onboarding-art/ArtPalette.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace tavrin::onboarding_art {

namespace {

QFont keyFont(double pixelSize) {
    QFont font(QStringLiteral("DejaVu Sans"));
    // Pixel sizes are whole numbers, so the size is rounded: 9.75 becomes 10.
    font.setPixelSize(static_cast<int>(pixelSize + 0.5));
    return font;
}

} // namespace

void drawKey(QPainter& painter, const KeyCap& key, double scale) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const double radius = 9 * scale;
    if (key.glow > 0) {
        const QRectF halo = key.rect.adjusted(-26 * scale, -26 * scale, 26 * scale, 26 * scale);
        // The gradient is a circle as wide as the halo, so the painter is squashed vertically
        // about the centre to fit keys that are not square. A 168 by 84 key at scale 1 has a halo
        // of 220 by 136, giving a factor of about 0.62. The square filled below comes out at
        // exactly the halo's height.
        QRadialGradient light(key.rect.center(), halo.width() / 2);
        light.setColorAt(0, ArtPalette::withAlpha(SettingsPalette::accentIcon(), 0.55 * key.glow));
        light.setColorAt(0.6, ArtPalette::withAlpha(SettingsPalette::accentDeep(), 0.3 * key.glow));
        light.setColorAt(1, ArtPalette::withAlpha(SettingsPalette::accentDeep(), 0));
        painter.save();
        painter.translate(halo.center());
        painter.scale(1, halo.height() / halo.width());
        painter.translate(-halo.center());
        painter.fillRect(QRectF(halo.left(), halo.center().y() - halo.width() / 2, halo.width(), halo.width()), light);
        painter.restore();
    }
    // The key's side shows below its top; pressed, the top sinks onto it.
    const double depth = 3 * scale * (1 - key.press);
    // At press 0 the top stays at the key's rect and 3 * scale of the side shows below. At press 1
    // it has moved down by 3 * scale and covers the side completely.
    const QRectF top = key.rect.translated(0, 3 * scale - depth);
    QPainterPath sidePath;
    sidePath.addRoundedRect(key.rect.translated(0, 3 * scale), radius, radius);
    painter.fillPath(sidePath, QColor(22, 24, 30));
    QPainterPath topPath;
    topPath.addRoundedRect(top, radius, radius);
    QLinearGradient fill(top.topLeft(), top.bottomLeft());
    fill.setColorAt(0, ArtPalette::mix(ArtPalette::keyTop(), SettingsPalette::accentDeepHover(), key.press));
    fill.setColorAt(1, ArtPalette::mix(ArtPalette::keyBottom(), SettingsPalette::accentDeep(), key.press));
    painter.fillPath(topPath, fill);
    painter.setPen(QPen(ArtPalette::mix(ArtPalette::withAlpha(Qt::white, 0.09),
                                        ArtPalette::withAlpha(SettingsPalette::accentLink(), 0.9), key.press),
                        1.2 * scale));
    painter.drawPath(topPath);

    const QColor ink = ArtPalette::mix(SettingsPalette::textSecondary(), SettingsPalette::textPrimary(), key.press);
    painter.setPen(ink);
    const QRectF inside = top.adjusted(9 * scale, 6 * scale, -9 * scale, -7 * scale);
    if (key.name.isEmpty()) {
        painter.setFont(keyFont(17 * scale));
        painter.drawText(top, Qt::AlignCenter, key.glyph);
    } else {
        painter.setFont(keyFont(16 * scale));
        painter.drawText(inside, Qt::AlignRight | Qt::AlignTop, key.glyph);
        painter.setFont(keyFont(13 * scale));
        painter.drawText(inside, Qt::AlignLeft | Qt::AlignBottom, key.name);
    }
    painter.restore();
}

void drawOptionKeyboard(QPainter& painter, QSize size, double press, double glow) {
    // Measures are written for a picture 226 high, where s is 1.
    const double s = size.height() / 226.0;
    // Keys 84 wide with 10 between, the Option key centred; a row of letters above, cut by the picture's top.
    const double unit = 84 * s;
    const double gap = 10 * s;
    const double optionLeft = size.width() / 2.0 - unit / 2;
    const double bottomTop = 92 * s;
    // In those units this is 92 - 10 - 84 = -2, so the upper row loses its top 2 units.
    const double rowAbove = bottomTop - gap - unit;
    // The aluminium around the keys.
    const double keyboardLeft = optionLeft - 2 * (unit + gap) - 18 * s;
    QLinearGradient deck(0, 0, 0, size.height());
    deck.setColorAt(0, ArtPalette::metalDark());
    deck.setColorAt(1, ArtPalette::metalLight());
    QPainterPath deckPath;
    // Starting 40 units above the picture hides the upper rounded corners; the lower edge falls at
    // 206, below the keys that end at 176.
    deckPath.addRoundedRect(QRectF(keyboardLeft, -40 * s, size.width() + 80 * s, size.height() + 20 * s), 18 * s,
                            18 * s);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(deckPath, deck);
    painter.restore();

    const QRectF fn(optionLeft - 2 * (unit + gap), bottomTop, unit, unit);
    // Offsets from fn.left() keep gaps of 10 between keys of unequal width. Shift is 2 * 84 + 5 =
    // 173 wide and Z starts at 2 * 84 + 15 = 183. In the lower row command is 105 wide from 94,
    // and the wide key after it starts at 209.
    const KeyCap keys[] = {
        {QRectF(fn.left(), rowAbove, 2 * unit + gap / 2, unit), QStringLiteral("\u21E7"), QStringLiteral("shift")},
        {QRectF(fn.left() + 2 * unit + gap * 1.5, rowAbove, unit, unit), QStringLiteral("Z"), {}},
        {QRectF(fn.left() + 3 * unit + gap * 2.5, rowAbove, unit, unit), QStringLiteral("X"), {}},
        {QRectF(fn.left() + 4 * unit + gap * 3.5, rowAbove, unit, unit), QStringLiteral("C"), {}},
        {QRectF(fn.left() + 5 * unit + gap * 4.5, rowAbove, unit, unit), QStringLiteral("V"), {}},
        {fn, QString(), QStringLiteral("fn")},
        {fn.translated(unit + gap, 0), QStringLiteral("\u2303"), QStringLiteral("control")},
        {QRectF(optionLeft + unit + gap, bottomTop, unit * 1.25, unit), QStringLiteral("\u2318"),
         QStringLiteral("command")},
        {QRectF(optionLeft + 2.25 * unit + 2 * gap, bottomTop, unit * 4, unit), QString(), QStringLiteral(" ")},
    };
    // These keys leave press and glow at 0, so they are drawn raised and without a halo.
    for (const KeyCap& key : keys) {
        drawKey(painter, key, s);
    }
    // The Option key last, so that its light falls over its neighbours.
    drawKey(
        painter,
        {QRectF(optionLeft, bottomTop, unit, unit), QStringLiteral("\u2325"), QStringLiteral("option"), press, glow},
        s);
}

} // namespace tavrin::onboarding_art
