#pragma once

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <vector>

namespace tavrin {

class SimWindowOrder;

// One control a person can see in a window, as the ui instrument reports it.
struct SimUiControl {
    // button, link, switch, slider, tab, label, image or field; dots or video for pictures that report their state.
    QString role;
    QString text;
    // enabled|disabled first, then on|off, "value N", selected, as they apply.
    QStringList states;
    QPointer<QWidget> widget;
    // The tab of a tab bar, -1 for the whole widget.
    int tab = -1;

    bool enabled() const { return states.value(0) == QLatin1String("enabled"); }
};

// Reads the application's widgets as a person sees them. Roles come from the widget class; a widget of our own
// says what it is with the dynamic property "tavrinRole" (one of the roles, or "none" to be left out while its
// children are still read), and may name itself with "tavrinText" (else its text, accessible name or tooltip).
// States of such widgets come from the properties "checkable"/"checked" (on|off, or selected for a tab), "value"
// and "selected". The picture roles "dots" and "video" report "tavrinText" and the list "tavrinStates" as they are.
namespace SimWidgetTree {

// The dynamic property that marks the simulated MacBook's own windows (the menu bar), which are not the
// application's.
inline constexpr const char* chromeProperty = "tavrinSimChrome";

// The application's top-level windows (not menus, tooltips or the simulated MacBook's own), by title.
std::vector<QWidget*> applicationWindows();
// The application window with that title, visible ones first; null when there is none.
QWidget* findWindow(const QString& title);
// Every visible window to draw on the screen, bottom first: ordinary windows, windows that stay on top, menus,
// tooltips, each group in the order given. Includes the simulated MacBook's own.
std::vector<QWidget*> screenStack(const SimWindowOrder& order);

// The visible controls of a window, in reading order of the widget tree.
std::vector<SimUiControl> controls(QWidget* window);
// The first control with that text in the given window, or else in the key window, then the other visible
// application windows. With a role, the first of that role is taken before any other (a slider beside its label
// of the same text).
std::optional<SimUiControl> findControl(const QString& text, QWidget* window = nullptr, const QString& role = {});
// Where a person clicks the control, in its widget's coordinates.
QPoint clickPoint(const SimUiControl& control);
// Where the control is drawn, in its window's coordinates (a tab: its own rectangle).
QRect frameInWindow(const SimUiControl& control);

} // namespace SimWidgetTree

} // namespace tavrin
