/*
 * Draws the bar and its single button, and reports clicks on that button. The setters only store
 * state and request a repaint. buttonRect computes the button from the stored image, the shown
 * flag and the bar's width, and painting, tooltips and clicks all use it, so the area that reacts
 * is the area that is drawn.
 */
#include "platform/sim/ui/SimMenuBar.h"

#include "platform/qt/TemplateImage.h"
#include "platform/sim/ui/SimWidgetTree.h"

#include <QGuiApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace tavrin {

namespace {

// Space between the button and the bar's right edge, where the platform's own items would be.
constexpr int rightMargin = 8;
// Padding on each side of the image inside the button.
constexpr int buttonPadding = 4;
// Keeps narrow images clickable: a 10 point image needs 10 + 2 * 4 = 18, which is raised to 22.
constexpr int minimumButtonWidth = 22;

// Control stays control here, unlike in SimMainMenuHost, where either Control or Meta counts as
// Command.
ModifierFlags modifiersOf(Qt::KeyboardModifiers mods) {
    ModifierFlags flags;
    // This keyboard's Alt is the Option key, Meta the Command key.
    if (mods & Qt::ShiftModifier) {
        flags.bits |= ModifierFlags::shift;
    }
    if (mods & Qt::ControlModifier) {
        flags.bits |= ModifierFlags::control;
    }
    if (mods & Qt::AltModifier) {
        flags.bits |= ModifierFlags::option;
    }
    if (mods & Qt::MetaModifier) {
        flags.bits |= ModifierFlags::command;
    }
    return flags;
}

// Converts device pixels to points: a 36 x 36 image with ratio 2 measures 18 x 18. A ratio that is
// not positive counts as 1.
QSizeF pointSize(const QImage& image) {
    const double ratio = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1.0;
    return QSizeF(image.size()) / ratio;
}

} // namespace

// The flags keep the bar on top and stop it from taking the keyboard focus, so that clicking it
// leaves the application's active window active.
SimMenuBar::SimMenuBar()
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                           Qt::BypassWindowManagerHint) {
    // Marks the window as simulator chrome, which makes SimMainMenuHost ignore key presses sent to
    // it.
    setProperty(SimWidgetTree::chromeProperty, true);
    setWindowTitle("Menu Bar");
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    placeOnScreen();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // Passing this as the context ends the connection when the bar is destroyed.
        connect(screen, &QScreen::geometryChanged, this, [this] { placeOnScreen(); });
    }
}

void SimMenuBar::placeOnScreen() {
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen != nullptr ? screen->geometry() : QRect(0, 0, 1280, 800);
    setGeometry(area.x(), area.y(), area.width(), barHeight);
}

void SimMenuBar::setItem(const MenuImage& image, bool shown, const std::string& toolTip) {
    image_ = image;
    shown_ = shown;
    toolTip_ = QString::fromStdString(toolTip);
    update();
}

void SimMenuBar::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    update();
}

void SimMenuBar::setDark(bool dark) {
    dark_ = dark;
    update();
}

QColor SimMenuBar::textColour() const {
    return dark_ ? QColor(255, 255, 255) : QColor(0, 0, 0, 216);
}

// In a bar 1280 wide, an 18 point image gives w = max(22, 26) = 26 and x = 1280 - 8 - 26 = 1246. A
// shown item with a null image still gets the minimum width. The empty rectangle of a hidden item
// contains no point, which also turns off its clicks and tooltip.
QRect SimMenuBar::buttonRect() const {
    if (!shown_) {
        return {};
    }
    const int imageWidth = image_.isNull() ? 0 : static_cast<int>(std::ceil(pointSize(image_.image).width()));
    const int w = std::max(minimumButtonWidth, imageWidth + 2 * buttonPadding);
    return QRect(width() - rightMargin - w, 0, w, barHeight);
}

void SimMenuBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), dark_ ? QColor(30, 30, 32) : QColor(236, 236, 238));
    const QRect button = buttonRect();
    if (button.isEmpty()) {
        return;
    }
    if (highlighted_) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(dark_ ? QColor(255, 255, 255, 56) : QColor(0, 0, 0, 36));
        painter.drawRoundedRect(QRectF(button).adjusted(0, 2, 0, -2), 4, 4);
    }
    if (image_.isNull()) {
        return;
    }
    const QSizeF size = pointSize(image_.image);
    // Centres the image in the button; one 18 points high starts at y = (24 - 18) / 2 = 3.
    const QPointF at(button.x() + (button.width() - size.width()) / 2, (barHeight - size.height()) / 2);
    // Template images are coloured at paint time, so the repaint requested by setDark is enough to
    // recolour them.
    painter.drawImage(at, image_.isTemplate ? drawTemplate(image_.image, textColour()) : image_.image);
}

bool SimMenuBar::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        if (buttonRect().contains(help->pos()) && !toolTip_.isEmpty()) {
            QToolTip::showText(help->globalPos(), toolTip_, this, buttonRect());
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QWidget::event(e);
}

void SimMenuBar::mousePressEvent(QMouseEvent* e) {
    // Only the left button reports its press; the right button is reported on release.
    if (e->button() == Qt::LeftButton && buttonRect().contains(e->position().toPoint()) && onClick_) {
        onClick_(StatusClick::Kind::leftMouseDown, modifiersOf(e->modifiers()));
    }
}

// A release outside the button is dropped, so a handler may get leftMouseDown with no leftMouseUp
// after it.
void SimMenuBar::mouseReleaseEvent(QMouseEvent* e) {
    if (!buttonRect().contains(e->position().toPoint()) || !onClick_) {
        return;
    }
    if (e->button() == Qt::LeftButton) {
        onClick_(StatusClick::Kind::leftMouseUp, modifiersOf(e->modifiers()));
    } else if (e->button() == Qt::RightButton) {
        onClick_(StatusClick::Kind::rightMouseUp, modifiersOf(e->modifiers()));
    }
}

} // namespace tavrin
