#pragma once

#include "Tavrin/ports/Menus.h"
#include "Tavrin/ports/StatusItemHost.h"

#include <QWidget>

#include <functional>
#include <string>

namespace tavrin {

// The simulated MacBook's menu bar: a frameless strip that stays on top across the top of the primary screen,
// drawing the status item's button at its right edge as the platform does (a template image in the bar's text
// colour, other images as they are, on a light or dark bar) and passing real mouse clicks on the button on.
class SimMenuBar final : public QWidget {
public:
    static constexpr int barHeight = 24;

    using ClickHandler = std::function<void(StatusClick::Kind kind, ModifierFlags modifiers)>;

    SimMenuBar();

    void setItem(const MenuImage& image, bool shown, const std::string& toolTip);
    void setHighlighted(bool highlighted);
    void setDark(bool dark);
    void setClickHandler(ClickHandler handler) { onClick_ = std::move(handler); }

    // The button, in the bar's coordinates; empty while the item is not shown.
    QRect buttonRect() const;
    bool isDark() const { return dark_; }
    // The bar's text colour: what template images are drawn in.
    QColor textColour() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void placeOnScreen();

    MenuImage image_;
    bool shown_ = false;
    bool highlighted_ = false;
    bool dark_ = false;
    QString toolTip_;
    ClickHandler onClick_;
};

} // namespace tavrin
