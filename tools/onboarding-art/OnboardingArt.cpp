/*
 * Draws the three looping clips and the hero picture of the walkthrough, each frame as a function
 * of its name and number alone. A frame number becomes a time in seconds, the time becomes poses
 * and opacities, and these are painted onto a card the size of the clip. No state passes from one
 * frame to the next, so frames can be rendered in any order. The time windows inside the drawing
 * functions have to fit the clip lengths in the table near the end, or a loop jumps where it
 * wraps. A clip's poster is its frame 0.
 */
#include "tools/onboarding-art/OnboardingArt.h"

#include "UmbraKit/umbra/OrbLogo.h"
#include "tools/onboarding-art/ArtPalette.h"
#include "tools/onboarding-art/Easing.h"
#include "tools/onboarding-art/KeyboardArt.h"
#include "tools/onboarding-art/LaptopArt.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace tavrin::onboarding_art {

namespace {

// The fully open lid in degrees; the closing and the opening both scale it by their eased
// progress, so they meet the still parts of the loop without a jump.
constexpr double kOpenAngle = 106;

// The gradient covers the whole rectangle, which matters because QImage leaves the pixels of a new
// image uninitialised.
QImage card(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    QLinearGradient fill(0, 0, 0, size.height());
    fill.setColorAt(0, ArtPalette::cardTop());
    fill.setColorAt(1, ArtPalette::cardBottom());
    p.fillRect(image.rect(), fill);
    return image;
}

// Wraps the frame into 0...frames-1 before dividing, adding the length once because % keeps the
// sign in C++: frame -1 of 90 becomes 89, about 2.97 s at 30 fps. A spec with no frames would
// divide by zero.
double seconds(const ClipSpec& spec, int frame) {
    const int n = ((frame % spec.frames) + spec.frames) % spec.frames;
    return static_cast<double>(n) / spec.fps;
}

// A soft flat ellipse of light.
void drawGlow(QPainter& p, const QRectF& box, const QColor& colour, double opacity) {
    // Paints a circle as wide as the box, then squashes it to the box's height: a box of 460 x 92
    // is a circle of 460 scaled by 0.2. The middle gets half the opacity passed in, which is why
    // callers pass values above 1.
    QRadialGradient radial(box.center(), box.width() / 2);
    radial.setColorAt(0, ArtPalette::withAlpha(colour, 0.5 * opacity));
    radial.setColorAt(1, ArtPalette::withAlpha(colour, 0));
    p.save();
    p.translate(box.center());
    p.scale(1, box.height() / box.width());
    p.translate(-box.center());
    p.fillRect(QRectF(box.left(), box.center().y() - box.width() / 2, box.width(), box.width()), radial);
    p.restore();
}

// Option held, let go, pressed again: the loop starts held.
QImage optionFrame(const ClipSpec& spec, int frame) {
    // The clip lasts 3 s (90 frames at 30 fps). The key is down until 1.3 s, rises by 1.5, stays
    // up until 2.2 and is down again at 2.4, so the last frames match the first.
    const double t = seconds(spec, frame);
    double press = 1;
    if (t >= 1.3 && t < 1.5) {
        press = 1 - easeInOut(phase(t, 1.3, 1.5));
    } else if (t >= 1.5 && t < 2.2) {
        press = 0;
    } else if (t >= 2.2 && t < 2.4) {
        press = easeInOut(phase(t, 2.2, 2.4));
    }
    QImage image = card(spec.size);
    QPainter p(&image);
    // The last argument is multiplied by the press, so it drops to zero while the key is up. Two
    // pulses of 1.5 s fill the 3 s loop.
    drawOptionKeyboard(p, spec.size, press, press * pulse(t, 1.5, 1.0, 0.7));
    return image;
}

// The lid closes with Option held and the sheet following it down, stays shut while the orb glows, and opens again
// on the desktop. The loop starts half closed.
QImage lidCloseFrame(const ClipSpec& spec, int frame) {
    // The story runs on u, one second ahead of the clip: frame 0 has u = 1.0, a third of the way
    // through the closing window of 0.5 to 2.0. With a loop of 4 s, u passes zero at frame 90,
    // while the lid stands open.
    const double loop = static_cast<double>(spec.frames) / spec.fps;
    const double u = std::fmod(seconds(spec, frame) + 1.0, loop);
    double angle = kOpenAngle;
    double progress = 0;
    double glow = 0;
    double option = 0;
    if (u >= 0.5 && u < 2.0) {
        const double e = easeInOut(phase(u, 0.5, 2.0));
        angle = kOpenAngle * (1 - e);
        // The sheet runs slightly ahead of the lid and is capped at 1: it is fully down once e
        // reaches about 0.94, with the lid still about 6 degrees open.
        progress = std::min(1.0, e * 1.06);
    } else if (u >= 2.0 && u < 3.0) {
        angle = 0;
        progress = 1;
        glow = easeInOut(phase(u, 2.0, 2.4));
    } else if (u >= 3.0 && u < 3.8) {
        // Progress stays 0 here, so the lid opens on the desktop without the sheet, while the orb
        // fades from the full glow it had when shut.
        const double e = easeInOut(phase(u, 3.0, 3.8));
        angle = kOpenAngle * e;
        glow = 1 - e;
    }
    if (u >= 0.2 && u < 2.3) {
        // The lower of a rising and a falling ramp: the key goes down before the lid starts to
        // move at 0.5 and comes up only after it is shut at 2.0.
        option = std::min(easeInOut(phase(u, 0.2, 0.4)), 1 - easeInOut(phase(u, 2.1, 2.3)));
    }
    QImage image = card(spec.size);
    QPainter p(&image);
    // Measures are written for a card 260 pixels high, the clip's own height, where s is 1.
    const double s = spec.size.height() / 260.0;
    LaptopPose pose;
    pose.hinge = QPointF(spec.size.width() / 2.0, 182 * s);
    pose.width = 240 * s;
    pose.lidAngle = angle;
    pose.orbGlow = glow;
    // At 19 degrees or less the pose keeps its null image, and the desktop is not rendered at all.
    if (angle > 19) {
        pose.screen = screenWithSheet(progress, 360, 234);
    }
    drawLaptop(p, pose);
    // The Option key, held while the lid comes down.
    drawKey(
        p, {QRectF(22 * s, 20 * s, 62 * s, 56 * s), QStringLiteral("\u2325"), QStringLiteral("option"), option, option},
        s * 0.78);
    return image;
}

// The closed laptop, breathing light beneath it, "Working" above with its blinking light.
void drawClosed(QPainter& p, QSize size, double glow, double light, double t) {
    const double s = size.height() / 338.0;
    // Drawn before the laptop so that the light lies beneath it. Doubling the glow cancels the
    // halving in drawGlow.
    drawGlow(p, QRectF(size.width() / 2.0 - 230 * s, 196 * s, 460 * s, 92 * s), SettingsPalette::accentDeep(),
             2 * glow);
    LaptopPose pose;
    pose.hinge = QPointF(size.width() / 2.0, 160 * s);
    pose.width = 330 * s;
    pose.lidAngle = 0;
    pose.orbGlow = 0.35 + 0.65 * glow;
    drawLaptop(p, pose);

    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(static_cast<int>(22 * s + 0.5));
    p.setFont(font);
    const QString working = QStringLiteral("Working");
    const double textW = p.fontMetrics().horizontalAdvance(working);
    const double dotD = 14 * s;
    // The row is centred with 40 units kept after the text for the three dots. The last one ends
    // 35 units past the text: 2 of extra box width, 8 + 22 to its centre and 3 of radius.
    const double rowW = dotD + 12 * s + textW + 40 * s;
    const double x0 = (size.width() - rowW) / 2;
    const double rowY = 96 * s;
    drawGlow(p, QRectF(x0 - 10 * s, rowY - 18 * s, dotD + 20 * s, 36 * s), SettingsPalette::accentLink(), light);
    p.setPen(Qt::NoPen);
    p.setBrush(ArtPalette::withAlpha(SettingsPalette::accentLink(), light));
    p.drawEllipse(QRectF(x0, rowY - dotD / 2, dotD, dotD));
    p.setPen(SettingsPalette::textSecondary());
    const QRectF textBox(x0 + dotD + 12 * s, rowY - 20 * s, textW + 2, 40 * s);
    p.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter, working);
    // Three dots after it, one after the other: the agents are still at it.
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
        // Each dot trails the one before by 0.2 s. The 1.4 s period fits twice into the 2.8 s
        // clip, so the dots loop without a jump.
        const double on = pulse(t - i * 0.2, 1.4, 0.25, 1.0);
        p.setBrush(ArtPalette::withAlpha(SettingsPalette::textSecondary(), on));
        p.drawEllipse(QPointF(textBox.right() + 8 * s + i * 11 * s, rowY + 6 * s), 3 * s, 3 * s);
    }
    p.restore();
}

QImage closedFrame(const ClipSpec& spec, int frame) {
    const double t = seconds(spec, frame);
    // The same rhythm as the drawn laptop: 1.4 s each way; the loop starts at the brightest.
    const double period = 2.8;
    // Glow and light share period and offset, so they brighten together. The period equals the
    // clip's length, 84 frames at 30 fps; changing one without the other breaks the loop.
    const double glow = pulse(t + 1.4, period, 0.35, 0.9);
    const double light = pulse(t + 1.4, period, 0.45, 1.0);
    QImage image = card(spec.size);
    QPainter p(&image);
    drawClosed(p, spec.size, glow, light, t);
    return image;
}

QImage hero(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // The tile leaves the corners and margins bare, so they have to be cleared to transparent
    // first.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double side = size.width();
    const QRectF tile(side * 0.06, side * 0.06, side * 0.88, side * 0.88);
    // A soft shadow, the dark tile, a rim of light.
    for (int i = 6; i >= 1; --i) {
        // Six faint layers, the widest and lowest first. They overlap most close to the tile, so
        // the shadow is darkest there and thins outwards.
        QPainterPath shade;
        shade.addRoundedRect(tile.translated(0, side * 0.012 * i).adjusted(-i, -i, i, i), side * 0.22, side * 0.22);
        p.fillPath(shade, QColor(0, 0, 0, 10));
    }
    QPainterPath tilePath;
    tilePath.addRoundedRect(tile, side * 0.2, side * 0.2);
    QLinearGradient fill(tile.topLeft(), tile.bottomLeft());
    fill.setColorAt(0, QColor(50, 58, 82));
    fill.setColorAt(1, QColor(21, 24, 33));
    p.fillPath(tilePath, fill);
    p.save();
    // The glow's box reaches below the tile, so it is clipped to the rounded shape. The clip is
    // dropped again before the rim is stroked, or the outer half of that line would be cut away.
    p.setClipPath(tilePath);
    drawGlow(p, QRectF(tile.left(), tile.center().y() - tile.height() * 0.35, tile.width(), tile.height() * 0.95),
             SettingsPalette::accentIcon(), 1.6);
    p.restore();
    p.setPen(QPen(ArtPalette::withAlpha(Qt::white, 0.12), side * 0.008));
    p.drawPath(tilePath);

    const umbra::OrbLogoPath orb = umbra::makeOrbLogoPath(side * 0.5);
    p.translate((side - orb.width) / 2, (side - orb.height) / 2);
    QLinearGradient ink(0, 0, orb.width, orb.height);
    ink.setColorAt(0, QColor(170, 196, 255));
    ink.setColorAt(1, SettingsPalette::accentIcon());
    p.fillPath(orb.path, ink);
    return image;
}

} // namespace

const std::vector<ClipSpec>& clips() {
    static const std::vector<ClipSpec> all{
        {"tavrin-option", QSize(520, 226), 90, 30},
        {"tavrin-lidclose", QSize(520, 260), 120, 30},
        {"tavrin-closed", QSize(600, 338), 84, 30},
    };
    return all;
}

// The sizes repeat those of clips() and have to be kept equal to them: renderPicture draws a
// poster at the clip's size and the hero at its own constant, not at the size listed here.
const std::vector<PictureSpec>& pictures() {
    // Each clip's poster too: shown until its first frame is decoded, and in its place should it never be.
    static const std::vector<PictureSpec> all{{"tavrin-hero", QSize(262, 262)},
                                              {"tavrin-option", QSize(520, 226)},
                                              {"tavrin-lidclose", QSize(520, 260)},
                                              {"tavrin-closed", QSize(600, 338)}};
    return all;
}

std::optional<ClipSpec> clip(std::string_view name) {
    for (const ClipSpec& c : clips()) {
        if (c.name == name) {
            return c;
        }
    }
    return std::nullopt;
}

QImage renderClipFrame(std::string_view name, int frame) {
    const auto spec = clip(name);
    if (!spec) {
        return {};
    }
    if (name == "tavrin-option") {
        return optionFrame(*spec, frame);
    }
    if (name == "tavrin-lidclose") {
        return lidCloseFrame(*spec, frame);
    }
    // Every other known clip ends up here, so a clip added to the table needs its own branch above
    // or it is drawn as the closed laptop.
    return closedFrame(*spec, frame);
}

QImage renderPicture(std::string_view name) {
    if (name == "tavrin-hero") {
        return hero(QSize(262, 262));
    }
    // A clip's poster: its first frame.
    return renderClipFrame(name, 0);
}

} // namespace tavrin::onboarding_art
