/*
 * Draws a laptop in simple perspective, and the picture for its display. drawLaptop() builds flat
 * outlines in laptop widths, places them in space and projects them through Camera; there is no
 * depth test, so the order of painting decides what hides what. Shadow, deck and lid follow from
 * back to front, and the lid's two faces swap order with its angle. screenWithSheet() makes a
 * separate desktop image, which a caller can hand over as the pose's screen to be stretched onto
 * the open lid.
 */
#include "tools/onboarding-art/LaptopArt.h"

#include "UmbraKit/umbra/OrbLogo.h"
#include "UmbraKit/umbra/SheetPainter.h"
#include "UmbraKit/umbra/UmbraSheet.h"
#include "tools/onboarding-art/ArtPalette.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>
#include <QTransform>

#include <cmath>
#include <functional>

namespace tavrin::onboarding_art {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kElevation = 19 * kPi / 180; // the camera looks down this much
constexpr double kFocal = 6.0;                // in laptop widths; larger is flatter

struct Vec3 {
    double x, y, z;
    Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vec3 operator*(double s) const { return {x * s, y * s, z * s}; }
};

// Model space: x to the right, y up, z towards the viewer, in laptop widths; the hinge's middle at the origin.
class Camera {
public:
    Camera(QPointF hinge, double width) : hinge_(hinge), width_(width) {}

    // Turns the point by the camera's elevation into v, its height in the picture, and w, its
    // nearness to the viewer, then enlarges near points. The hinge line has w = 0 and is exactly
    // width_ long. The deck's front edge at z = 0.66 has w of about 0.62, so it is drawn about
    // 1.12 times as wide, some 0.24 widths below the hinge. w has to stay below kFocal, or the
    // division fails. v is subtracted because the painter's y grows downwards.
    QPointF project(const Vec3& p) const {
        const double v = p.y * std::cos(kElevation) - p.z * std::sin(kElevation);
        const double w = p.y * std::sin(kElevation) + p.z * std::cos(kElevation);
        const double s = kFocal / (kFocal - w) * width_;
        return {hinge_.x() + p.x * s, hinge_.y() - v * s};
    }

    // A flat outline drawn in a plane (a along origin + a * u, b along v) and projected.
    QPainterPath projectPath(const QPainterPath& flat, const Vec3& origin, const Vec3& u, const Vec3& v) const {
        QPainterPath out;
        // Curves are flattened into points first, because perspective is applied point by point.
        for (const QPolygonF& polygon : flat.toSubpathPolygons()) {
            QPolygonF projected;
            for (const QPointF& q : polygon) {
                projected << project(origin + u * q.x() + v * q.y());
            }
            out.addPolygon(projected);
            out.closeSubpath();
        }
        return out;
    }

    // Maps an image's rectangle onto the projected rectangle of a plane: top-left, top-right, bottom-right,
    // bottom-left in model space.
    static QTransform imageOnto(const QSizeF& image, const QPolygonF& corners) {
        // quadToQuad pairs corners by their index, so both lists must run in the same order;
        // another order would turn or mirror the image.
        QPolygonF source;
        source << QPointF(0, 0) << QPointF(image.width(), 0) << QPointF(image.width(), image.height())
               << QPointF(0, image.height());
        QTransform t;
        QTransform::quadToQuad(source, corners, t);
        return t;
    }

private:
    QPointF hinge_;
    double width_;
};

QPainterPath roundedRect(const QRectF& r, double radius) {
    QPainterPath p;
    p.addRoundedRect(r, radius, radius);
    return p;
}

// Proportions, in laptop widths.
constexpr double kLid = 0.66;
// The same as kLid, so that a closed lid matches the deck's outline.
constexpr double kDeck = 0.66;
constexpr double kDeckThickness = 0.024;
constexpr double kLidThickness = 0.014;
constexpr double kCorner = 0.035;

// The back of the lid as a flat texture, to be projected later by drawBack. Row 0 ends up at the
// hinge. glow 0 leaves the orb grey with no halo; 1 gives it the full accent colour.
QImage lidBack(double glow, int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient metal(0, 0, 0, h);
    metal.setColorAt(0, ArtPalette::metalDark());
    metal.setColorAt(1, ArtPalette::metalLight());
    p.fillRect(image.rect(), metal);
    // The orb in the middle of the lid, lit from inside while the machine works.
    const double orbHeight = h * 0.3;
    const umbra::OrbLogoPath orb = umbra::makeOrbLogoPath(orbHeight);
    const QPointF centre(w / 2.0, h / 2.0);
    QRadialGradient halo(centre, orbHeight * 1.1);
    halo.setColorAt(0, ArtPalette::withAlpha(SettingsPalette::accentLink(), 0.45 * glow));
    halo.setColorAt(1, ArtPalette::withAlpha(SettingsPalette::accentLink(), 0));
    p.fillRect(image.rect(), halo);
    // Moves the origin so that the orb's box is centred; done after the halo, which is placed in
    // image coordinates.
    p.translate(centre.x() - orb.width / 2, centre.y() - orb.height / 2);
    p.fillPath(orb.path, ArtPalette::mix(QColor(150, 158, 176), SettingsPalette::accentLink(), glow));
    return image;
}

} // namespace

void drawLaptop(QPainter& painter, const LaptopPose& pose) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const Camera cam(pose.hinge, pose.width);
    // The angle is in degrees: 0 is closed on the deck and 90 is upright.
    const double theta = pose.lidAngle * kPi / 180;
    const Vec3 right{1, 0, 0};
    const Vec3 forward{0, 0, 1};

    // Its shadow on the table.
    {
        const QPointF c = cam.project({0, -kDeckThickness, kDeck * 0.55});
        // 0.62 from the middle, against the laptop's own 0.5, so the shadow reaches past both
        // sides. Its projected length becomes the radius, which keeps the shadow in step with the
        // laptop's size.
        const QPointF edge = cam.project({0.62, -kDeckThickness, kDeck * 0.55});
        const double rx = edge.x() - c.x();
        QRadialGradient shadow(c, rx);
        shadow.setColorAt(0, QColor(0, 0, 0, 120));
        shadow.setColorAt(0.7, QColor(0, 0, 0, 40));
        shadow.setColorAt(1, QColor(0, 0, 0, 0));
        painter.save();
        painter.translate(c);
        // Flattens the round gradient into an ellipse about c, so that it lies on the table.
        painter.scale(1, 0.22);
        painter.translate(-c);
        painter.fillRect(QRectF(c.x() - rx, c.y() - rx, 2 * rx, 2 * rx), shadow);
        painter.restore();
    }

    // The deck: its front face, then its top with the keyboard and trackpad.
    const QRectF deckFlat(-0.5, 0, 1, kDeck);
    const QPainterPath deckTop = cam.projectPath(roundedRect(deckFlat, kCorner), {0, 0, 0}, right, forward);
    {
        // The sides: the top's outline swept down through the deck's thickness.
        QPainterPath body = deckTop;
        // Four copies of the outline, at depths of 0.006, 0.012, 0.018 and 0.024, are merged with
        // the top to stand in for a continuous sweep. The whole shape is filled, and the deck's
        // top is then painted over it, leaving the sides in view.
        for (int k = 1; k <= 4; ++k) {
            body = body.united(
                cam.projectPath(roundedRect(deckFlat, kCorner), {0, -kDeckThickness * k / 4, 0}, right, forward));
        }
        // The gradient runs down the front face, from its upper edge to its lower one.
        const QPointF a = cam.project({0, 0, kDeck});
        const QPointF b = cam.project({0, -kDeckThickness, kDeck});
        QLinearGradient side(a, b);
        side.setColorAt(0, ArtPalette::metalEdge());
        side.setColorAt(1, QColor(44, 48, 58));
        painter.fillPath(body, side);
        // The thumb scoop in the front edge.
        const QPainterPath scoop = cam.projectPath(roundedRect(QRectF(-0.06, -0.012, 0.12, 0.024), 0.012),
                                                   {0, -kDeckThickness / 2, kDeck}, right, {0, 1, 0});
        // The scoop's outline uses model y as its second axis, so it stands in the front face
        // instead of lying on the deck.
        painter.fillPath(scoop, QColor(40, 43, 52));
    }
    {
        const QPointF back = cam.project({0, 0, 0});
        const QPointF front = cam.project({0, 0, kDeck});
        QLinearGradient top(back, front);
        top.setColorAt(0, ArtPalette::metalDark());
        top.setColorAt(1, ArtPalette::metalLight());
        painter.fillPath(deckTop, top);
        painter.setPen(QPen(ArtPalette::withAlpha(Qt::white, 0.18), 1));
        painter.drawPath(deckTop);
        painter.setPen(Qt::NoPen);
        // Keyboard well and its keys, the trackpad.
        const QRectF well(-0.42, 0.05, 0.84, 0.3);
        painter.fillPath(cam.projectPath(roundedRect(well, 0.012), {0, 0, 0}, right, forward), QColor(30, 33, 40));
        const int rows = 6;
        const int columns = 14;
        const double gap = 0.006;
        // 14 keys have 15 gaps, counting both borders: (0.84 - 15 * 0.006) / 14 is about 0.0536.
        // The height follows the same way from 6 rows and 7 gaps, and is 0.043.
        const double keyW = (well.width() - gap * (columns + 1)) / columns;
        const double keyH = (well.height() - gap * (rows + 1)) / rows;
        QPainterPath keys;
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                double x = well.left() + gap + c * (keyW + gap);
                double wKey = keyW;
                if (r == rows - 1 && c >= 4 && c <= 8) { // the space bar takes five keys
                    // Column 4 draws the whole bar and columns 5 to 8 are skipped. Five keys and
                    // the four gaps between them end the bar exactly where column 8 would end.
                    if (c != 4) {
                        continue;
                    }
                    wKey = 5 * keyW + 4 * gap;
                }
                const double y = well.top() + gap + r * (keyH + gap);
                keys.addRoundedRect(QRectF(x, y, wKey, keyH), 0.004, 0.004);
            }
        }
        // All keys are gathered in one path and projected together, lifted slightly above the
        // deck's surface.
        painter.fillPath(cam.projectPath(keys, {0, 0.001, 0}, right, forward), QColor(52, 56, 66));
        const QRectF pad(-0.2, 0.39, 0.4, 0.235);
        painter.fillPath(cam.projectPath(roundedRect(pad, 0.015), {0, 0.0005, 0}, right, forward),
                         ArtPalette::withAlpha(Qt::white, 0.06));
    }

    // The lid: inner face at the hinge, back face a thickness behind it.
    const Vec3 up{0, std::sin(theta), std::cos(theta)};
    // At right angles to up and one lid thickness long. With the lid closed it points straight up,
    // so the back face lies on top; with the lid upright it points away from the viewer.
    const Vec3 backward{0, std::cos(theta) * kLidThickness, -std::sin(theta) * kLidThickness};
    const QRectF lidFlat(-0.5, 0, 1, kLid);
    const QPainterPath inner = cam.projectPath(roundedRect(lidFlat, kCorner), {0, 0.0015, 0}, right, up);
    const QPainterPath back = cam.projectPath(roundedRect(lidFlat, kCorner), backward, right, up);
    // The lid is seen edge-on when its angle equals the camera's elevation, 19 degrees. Above that
    // the inner face is turned to the viewer, at or below it the back is.
    const bool screenFacesUs = theta > kElevation;
    auto drawBack = [&] {
        QPolygonF corners;
        // Seen from the front, the hinge is the back face's top.
        corners << cam.project(backward + right * -0.5) << cam.project(backward + right * 0.5)
                << cam.project(backward + right * 0.5 + up * kLid) << cam.project(backward + right * -0.5 + up * kLid);
        // The height keeps the lid's proportions, so the orb is not stretched before projection.
        const QImage texture = lidBack(pose.orbGlow, 400, static_cast<int>(400 * kLid));
        painter.save();
        // The clip is set before the transform because the outline is already in the painter's
        // coordinates, while the texture is not.
        painter.setClipPath(back);
        // true combines this with the current transform, so a scale or shift set by the caller
        // still applies.
        painter.setTransform(Camera::imageOnto(texture.size(), corners), true);
        painter.drawImage(0, 0, texture);
        painter.restore();
        painter.setPen(QPen(ArtPalette::withAlpha(Qt::white, 0.22), 1));
        painter.drawPath(back);
        painter.setPen(Qt::NoPen);
    };
    auto drawInner = [&] {
        painter.fillPath(inner, QColor(12, 13, 16));
        // Turned away, the inner face needs no display; the dark fill is enough, and the back is
        // painted over it.
        if (!screenFacesUs) {
            return;
        }
        // The display inside its bezel, the far edge being the picture's top.
        const double side = 0.028;
        const double topBezel = 0.03;
        const double bottomBezel = 0.045;
        const Vec3 o{0, 0.002, 0};
        // Gives a point on the lid's plane, a across from the middle and t up from the hinge,
        // raised a little above the inner face.
        auto at = [&](double a, double t) { return cam.project(o + right * a + up * t); };
        QPolygonF corners;
        corners << at(-0.5 + side, kLid - topBezel) << at(0.5 - side, kLid - topBezel) << at(0.5 - side, bottomBezel)
                << at(-0.5 + side, bottomBezel);
        QPainterPath display;
        display.addPolygon(corners);
        display.closeSubpath();
        painter.save();
        painter.setClipPath(display);
        // A screen of any size is stretched to the display's four corners; without one the display
        // stays black.
        if (!pose.screen.isNull()) {
            painter.setTransform(Camera::imageOnto(pose.screen.size(), corners), true);
            painter.drawImage(0, 0, pose.screen);
        } else {
            painter.fillPath(display, Qt::black);
        }
        painter.restore();
        painter.setPen(QPen(ArtPalette::withAlpha(Qt::white, 0.16), 1));
        painter.drawPath(inner);
        painter.setPen(Qt::NoPen);
    };
    // The farther face goes first. An open lid shows just a rim of its back, so a plain fill
    // replaces the texture with the orb.
    if (screenFacesUs) {
        painter.fillPath(back, ArtPalette::metalDark());
        drawInner();
    } else {
        drawInner();
        drawBack();
    }
    painter.restore();
}

// Paints the desktop at full point size and then shrinks it to w by h, so the fixed measures below
// do not depend on the size asked for. progress at or below 0 leaves the sheet out, and above 1 it
// counts as 1.
QImage screenWithSheet(double progress, int w, int h) {
    // The built-in display in points, with its camera notch; the sheet is drawn there and scaled down.
    constexpr double kScreenW = 1512;
    constexpr double kScreenH = 982;
    constexpr double kNotchW = 188;
    constexpr double kNotchH = 32;
    QImage desk(static_cast<int>(kScreenW), static_cast<int>(kScreenH), QImage::Format_ARGB32_Premultiplied);
    QPainter p(&desk);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient wallpaper(0, 0, kScreenW * 0.3, kScreenH);
    wallpaper.setColorAt(0, ArtPalette::deskTop());
    wallpaper.setColorAt(1, ArtPalette::deskBottom());
    p.fillRect(desk.rect(), wallpaper);
    QRadialGradient aurora(QPointF(kScreenW * 0.72, kScreenH * 0.8), kScreenW * 0.55);
    aurora.setColorAt(0, ArtPalette::withAlpha(SettingsPalette::accentLink(), 0.45));
    aurora.setColorAt(1, ArtPalette::withAlpha(SettingsPalette::accentLink(), 0));
    p.fillRect(desk.rect(), aurora);
    // The menu bar, and a terminal where an agent is at work.
    p.fillRect(QRectF(0, 0, kScreenW, kNotchH), QColor(10, 12, 20, 150));
    // Placed as fractions of the screen, while the contents use fixed points from its top-left
    // corner.
    const QRectF term(kScreenW * 0.14, kScreenH * 0.17, kScreenW * 0.56, kScreenH * 0.56);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(16, 18, 24, 235));
    p.drawRoundedRect(term, 22, 22);
    p.setBrush(QColor(255, 255, 255, 22));
    p.drawRoundedRect(QRectF(term.left(), term.top(), term.width(), 70), 22, 22);
    const QColor lights[] = {QColor(255, 95, 86), QColor(255, 189, 46), QColor(39, 201, 63)};
    for (int i = 0; i < 3; ++i) {
        p.setBrush(lights[i]);
        p.drawEllipse(QPointF(term.left() + 40 + i * 40, term.top() + 35), 12, 12);
    }
    const double lineWidths[] = {0.62, 0.45, 0.7, 0.38, 0.55, 0.3};
    for (int i = 0; i < 6; ++i) {
        p.setBrush(i % 3 == 0 ? ArtPalette::withAlpha(SettingsPalette::accentLink(), 0.85)
                              : ArtPalette::withAlpha(SettingsPalette::textSecondary(), 0.7));
        p.drawRoundedRect(QRectF(term.left() + 50, term.top() + 120 + i * 62, term.width() * lineWidths[i], 26), 13,
                          13);
    }

    if (progress > 0) {
        umbra::UmbraSheet sheet;
        sheet.setSize(QSizeF(kScreenW, kScreenH));
        umbra::ScreenTopArea area;
        area.frame = QRectF(0, 0, kScreenW, kScreenH);
        area.topSafeAreaInset = kNotchH;
        // y is 982 - 32 = 950 because these areas count upwards from the screen's bottom, unlike
        // the painter. Each is (1512 - 188) / 2 = 662 wide and the right one starts at 850, which
        // leaves the notch's 188 between them.
        area.auxiliaryTopLeftArea = QRectF(0, kScreenH - kNotchH, (kScreenW - kNotchW) / 2, kNotchH);
        area.auxiliaryTopRightArea =
            QRectF((kScreenW + kNotchW) / 2, kScreenH - kNotchH, (kScreenW - kNotchW) / 2, kNotchH);
        sheet.setScreenTopArea(area);
        sheet.showHUD = false;
        sheet.setOrbHeight(110);
        sheet.jump(std::min(progress, 1.0));
        sheet.render();
        // The sheet is painted on its own transparent layer and then laid over the desktop in one
        // step.
        QImage layer(desk.size(), QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
        {
            // Kept in its own block so that this painter has finished before the layer is drawn
            // below.
            QPainter lp(&layer);
            umbra::SheetPainter().paint(lp, sheet.layers(), QRegion(desk.rect()), 1.0);
        }
        p.drawImage(0, 0, layer);
    }
    p.setBrush(Qt::black);
    // Painted after the sheet, so the notch stays black over it. Starting at -20 puts the upper
    // rounded corners outside the picture, and 32 points of it remain in view.
    p.drawRoundedRect(QRectF((kScreenW - kNotchW) / 2, -20, kNotchW, kNotchH + 20), 14, 14);
    // Ends painting before the image is read for scaling.
    p.end();
    // The aspect ratio is ignored, so the result is exactly w by h even if that distorts the
    // desktop.
    return desk.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace tavrin::onboarding_art
