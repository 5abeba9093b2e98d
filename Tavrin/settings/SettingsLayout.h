#pragma once

#include <QColor>
#include <QString>

#include <functional>
#include <vector>

class QLabel;
class QPushButton;
class QWidget;

// The few builders every settings pane is made of, so the panes share their sizes and colours.
namespace tavrin::SettingsLayout {

// A borderless link in accentLink at the small font size.
QPushButton* makeLinkButton(const QString& title, std::function<void()> action);
// Sizes are in the layout's unit (LayoutFont), as the distances are.

// A wrapping 11.5 textSecondary label, at most 408 wide.
QLabel* makeFootnote(const QString& text, int maxWidth = 408);
// A 13 pt textPrimary label at the leading edge and the control at the trailing edge.
QWidget* makeRow(const QString& label, QWidget* control);
// The rows (spacing 13) on a 412 pt wide card of cardFill, corner radius 10, inset 14.
QWidget* makeCard(const std::vector<QWidget*>& rows);
// A 13 pt semibold title (when given), the card of the rows and the footnote (when given), spacing 7.
QWidget* makeSection(const QString& title, const std::vector<QWidget*>& rows, QWidget* footnote = nullptr);
// The band at the window's top that lies under a transparent title bar: the tab bar and the panes sit below it.
inline constexpr int kTitleBand = 28;
// The pane's content top: under the tab bar, the title band included.
inline constexpr int kPaneContentTop = 92;
// The pane's view: 460 pt wide, content 92 pt below the top (under the tab bar), 24 pt in, 26 pt above the bottom.
QWidget* makePaneContainer(QWidget* content);
// Moves a pane container's content up by the title band (without it) or back (with it).
void setTitleBand(QWidget* container, bool band);
// A label in the system font at a size, weight and colour.
QLabel* makeLabel(const QString& text, double size, int weight, const QColor& colour);

} // namespace tavrin::SettingsLayout
