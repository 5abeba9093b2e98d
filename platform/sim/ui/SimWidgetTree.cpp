/*
 * Reads the live Qt widgets into flat SimUiControl records and turns such a record back into
 * coordinates. The top-level windows are filtered and sorted first; then collect walks one
 * window's widgets and classifies them, by declared role where there is one and by widget class
 * otherwise. findControl searches the resulting records by text, and clickPoint and frameInWindow
 * work on the record it returns. Nothing is kept between calls, so a record is a snapshot: its
 * text and states can go stale, and its widget pointer becomes null when the widget is destroyed.
 */
#include "platform/sim/ui/SimWidgetTree.h"

#include "platform/sim/ui/SimWindowOrder.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTextDocumentFragment>
#include <QTextEdit>

#include <algorithm>
#include <tuple>

namespace tavrin::SimWidgetTree {

namespace {

// A declared role found neither here nor in pictureRoles, and other than "none", counts as
// undeclared: collect then goes by the widget's class.
const QStringList knownRoles{"button", "link", "switch", "slider", "tab", "label", "image", "field"};
// Pictures that report what they show instead of being used: their text and states are their own ("tavrinText",
// "tavrinStates"), without enabled or disabled.
const QStringList pictureRoles{"dots", "video"};

// An unset property converts to false, so windows without the mark belong to the application.
bool isChrome(const QWidget* w) {
    return w->property(chromeProperty).toBool();
}

// Menus, tooltips and other transient pop-ups are not windows of the application.
bool isOrdinaryWindowType(const QWidget* w) {
    // Whole values are compared because the Qt window types share bits: Dialog, Popup and ToolTip
    // all contain the Window bit, so a flag test would let menus and tooltips through.
    const Qt::WindowType type = w->windowType();
    return type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet || type == Qt::Tool || type == Qt::Drawer ||
           type == Qt::SplashScreen;
}

// Strips markup so that text is matched as it is displayed: "<b>Save</b>" in a rich or
// auto-detected label becomes "Save", while a PlainText label keeps its angle brackets.
QString plainText(const QString& text, Qt::TextFormat format) {
    const bool rich = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
    return rich ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

// The space after "<a" keeps tags such as "<abbr>" from counting as links.
bool labelHasLink(const QLabel* label) {
    return label->textFormat() != Qt::PlainText && label->text().contains(QLatin1String("<a "), Qt::CaseInsensitive);
}

// The order of the list is the priority; the result is empty when all candidates are.
QString firstNonEmpty(std::initializer_list<QString> texts) {
    for (const QString& t : texts) {
        if (!t.isEmpty()) {
            return t;
        }
    }
    return {};
}

QString fallbackText(const QWidget* w) {
    return firstNonEmpty({w->accessibleName(), w->toolTip()});
}

QString propertyText(const QWidget* w) {
    return w->property("tavrinText").toString();
}

void addState(QStringList& states, const QWidget* w) {
    // Prepending lets callers gather the other states first, while enabled() still finds this one
    // at index 0. A widget inside a disabled parent counts as disabled too.
    states.prepend(w->isEnabled() ? "enabled" : "disabled");
}

// A widget of our own that declares its role.
std::optional<SimUiControl> declaredControl(QWidget* w, const QString& role) {
    SimUiControl c;
    c.role = role;
    c.widget = w;
    QString own;
    if (const auto* button = qobject_cast<QAbstractButton*>(w)) {
        own = button->text();
    } else if (const auto* label = qobject_cast<QLabel*>(w)) {
        own = plainText(label->text(), label->textFormat());
    } else {
        // Going through the property system lets a custom widget supply its text without a common
        // base class; a missing property gives an empty string.
        own = w->property("text").toString();
    }
    c.text = firstNonEmpty({propertyText(w), own, fallbackText(w)});
    const bool checkable = w->property("checkable").toBool();
    const bool checked = w->property("checked").toBool();
    // A tab reports "selected" for either property and no on or off, so checkable buttons used as
    // tabs read like those of a QTabBar.
    if (role == "tab") {
        if (checked || w->property("selected").toBool()) {
            c.states << "selected";
        }
    } else {
        // A declared switch gets on or off even without a "checkable" property. With "checked"
        // true and "value" 3 its states end up as enabled, on, value 3.
        if (checkable || role == "switch") {
            c.states << (checked ? "on" : "off");
        }
        if (const QVariant value = w->property("value"); value.isValid() && value.canConvert<int>()) {
            c.states << QString("value %1").arg(value.toInt());
        }
        if (w->property("selected").toBool()) {
            c.states << "selected";
        }
    }
    addState(c.states, w);
    return c;
}

// The control a standard widget is, if any; none for containers and decoration.
std::optional<SimUiControl> standardControl(QWidget* w) {
    SimUiControl c;
    c.widget = w;
    // QScrollBar derives from QAbstractSlider, so it has to be ruled out before the slider test,
    // or scroll bars would be listed as sliders.
    if (qobject_cast<QScrollBar*>(w) != nullptr) {
        return std::nullopt;
    }
    if (const auto* slider = qobject_cast<QAbstractSlider*>(w)) {
        c.role = "slider";
        c.text = firstNonEmpty({propertyText(w), w->accessibleName(), w->toolTip()});
        c.states << QString("value %1").arg(slider->value());
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        // Both classes derive from QAbstractButton, so they are told apart here; a checkable push
        // button stays a "button" but still reports on or off.
        const bool isSwitch = qobject_cast<QCheckBox*>(w) != nullptr || qobject_cast<QRadioButton*>(w) != nullptr;
        c.role = isSwitch ? "switch" : "button";
        c.text = firstNonEmpty({propertyText(w), button->text(), fallbackText(w)});
        if (isSwitch || button->isCheckable()) {
            c.states << (button->isChecked() ? "on" : "off");
        }
    } else if (const auto* label = qobject_cast<QLabel*>(w)) {
        // A label with a picture is kept even when it has no text at all, whereas an empty text
        // label is dropped below as decoration.
        if (!label->pixmap().isNull() || label->movie() != nullptr || !label->picture().isNull()) {
            c.role = "image";
            c.text = firstNonEmpty({propertyText(w), w->accessibleName(), w->accessibleDescription(), w->toolTip()});
        } else {
            c.text = firstNonEmpty({propertyText(w), plainText(label->text(), label->textFormat())});
            if (c.text.isEmpty()) {
                return std::nullopt;
            }
            c.role = labelHasLink(label) ? "link" : "label";
        }
    } else if (const auto* line = qobject_cast<QLineEdit*>(w)) {
        c.role = "field";
        // With any echo mode but Normal, as for a password, the text is left empty so that the
        // hidden content does not show up in the report.
        c.text = line->echoMode() == QLineEdit::Normal ? line->text() : QString();
    } else if (const auto* edit = qobject_cast<QTextEdit*>(w)) {
        c.role = "field";
        c.text = edit->toPlainText();
    } else if (const auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
        c.role = "field";
        c.text = plain->toPlainText();
    } else if (const auto* spin = qobject_cast<QAbstractSpinBox*>(w)) {
        c.role = "field";
        c.text = spin->text();
    } else if (const auto* combo = qobject_cast<QComboBox*>(w)) {
        // A fixed combo box is pressed to open its list, hence "button"; an editable one takes
        // typing.
        c.role = combo->isEditable() ? "field" : "button";
        c.text = combo->currentText();
    } else {
        return std::nullopt;
    }
    addState(c.states, w);
    return c;
}

// Walks depth first, a widget before its children, and appends what it finds to out. An invisible
// widget ends its branch. So does a widget that became a control, which makes a composite widget
// appear as one entry instead of as its parts.
void collect(QWidget* w, std::vector<SimUiControl>& out) {
    if (!w->isVisible()) {
        return;
    }
    const QString declared = w->property("tavrinRole").toString();
    if (pictureRoles.contains(declared)) {
        // The states are copied without an added "enabled", so enabled() is false for a picture
        // unless its own list starts with that word.
        out.push_back(SimUiControl{.role = declared,
                                   .text = propertyText(w),
                                   .states = w->property("tavrinStates").toStringList(),
                                   .widget = w});
        return;
    }
    if (knownRoles.contains(declared)) {
        if (auto c = declaredControl(w, declared)) {
            out.push_back(*c);
        }
        return;
    }
    // Just "none" skips the classification by class; the walk then goes on into the children.
    if (declared != "none") {
        if (auto* tabs = qobject_cast<QTabBar*>(w)) {
            // The record keeps the bar's own index, hidden tabs counted, because tabRect needs it
            // later: with tab 1 of three hidden, the records carry 0 and 2.
            for (int i = 0; i < tabs->count(); ++i) {
                if (!tabs->isTabVisible(i)) {
                    continue;
                }
                SimUiControl c;
                c.role = "tab";
                c.text = tabs->tabText(i);
                c.widget = tabs;
                c.tab = i;
                c.states << (tabs->isEnabled() && tabs->isTabEnabled(i) ? "enabled" : "disabled");
                if (i == tabs->currentIndex()) {
                    c.states << "selected";
                }
                out.push_back(c);
            }
            return;
        }
        if (auto c = standardControl(w)) {
            out.push_back(*c);
            // A control's inner widgets (a spin box's line edit) are part of it.
            return;
        }
    }
    for (QObject* child : w->children()) {
        // A dialog can be a child object of the window it belongs to, but it is a window itself
        // and is reached through the top-level list, so it is not read as part of its parent.
        if (auto* cw = qobject_cast<QWidget*>(child); cw != nullptr && !cw->isWindow()) {
            collect(cw, out);
        }
    }
}

// Gives the layer a window is drawn in; a higher number lies in front. The type is looked at
// first, so a popup with the stay-on-top hint is still in tier 2.
int stackTier(const QWidget* w) {
    switch (w->windowType()) {
    case Qt::ToolTip:
        return 3;
    case Qt::Popup:
        return 2;
    default:
        return w->windowFlags().testFlag(Qt::WindowStaysOnTopHint) ? 1 : 0;
    }
}

} // namespace

std::vector<QWidget*> applicationWindows() {
    std::vector<QWidget*> windows;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // Hidden windows are let through here; callers that want just the visible ones check for
        // themselves.
        if (w->isWindow() && isOrdinaryWindowType(w) && !isChrome(w)) {
            windows.push_back(w);
        }
    }
    // The set Qt keeps them in has no stable order.
    std::stable_sort(windows.begin(), windows.end(), [](const QWidget* a, const QWidget* b) {
        const QRect ga = a->geometry();
        const QRect gb = b->geometry();
        // Windows of equal title are ordered by top edge, then left edge: of two at y 40 and y 10,
        // the one at 10 comes first.
        return std::tuple(a->windowTitle(), ga.y(), ga.x()) < std::tuple(b->windowTitle(), gb.y(), gb.x());
    });
    return windows;
}

QWidget* findWindow(const QString& title) {
    QWidget* hidden = nullptr;
    for (QWidget* w : applicationWindows()) {
        if (w->windowTitle() == title) {
            if (w->isVisible()) {
                return w;
            }
            // Keeps the first hidden match and goes on looking, since a visible window of the same
            // title further down the list still wins.
            hidden = hidden != nullptr ? hidden : w;
        }
    }
    return hidden;
}

std::vector<QWidget*> screenStack(const SimWindowOrder& order) {
    std::vector<QWidget*> stack;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isWindow() && w->isVisible() && w->windowType() != Qt::Desktop) {
            stack.push_back(w);
        }
    }
    // The order of the two sorts matters. This one sorts by when windows were raised, and the
    // stable sort by tier then keeps that order inside a tier. A menu raised before an ordinary
    // window comes out behind it here and is moved in front of it by the tier.
    stack = order.backToFront(std::move(stack));
    std::stable_sort(stack.begin(), stack.end(),
                     [](const QWidget* a, const QWidget* b) { return stackTier(a) < stackTier(b); });
    return stack;
}

std::vector<SimUiControl> controls(QWidget* window) {
    std::vector<SimUiControl> out;
    if (window != nullptr) {
        collect(window, out);
    }
    return out;
}

std::optional<SimUiControl> findControl(const QString& text, QWidget* window, const QString& role) {
    std::vector<QWidget*> windows;
    if (window != nullptr) {
        windows.push_back(window);
    } else {
        for (QWidget* w : applicationWindows()) {
            if (w->isVisible()) {
                // The active window goes to the front of the search and the others keep their
                // title order behind it.
                windows.insert(w->isActiveWindow() ? windows.begin() : windows.end(), w);
            }
        }
    }
    std::optional<SimUiControl> other;
    for (QWidget* w : windows) {
        for (const SimUiControl& c : controls(w)) {
            // The whole text must match, including case.
            if (c.text != text) {
                continue;
            }
            if (role.isEmpty() || c.role == role) {
                return c;
            }
            // Reached when a role was asked for and this control has another one. The first such
            // match is returned if no window holds the wanted role: for "Volume" as a slider, a
            // label "Volume" is remembered here, but a slider found later wins, even in another
            // window.
            if (!other) {
                other = c;
            }
        }
    }
    return other;
}

QPoint clickPoint(const SimUiControl& control) {
    QWidget* w = control.widget;
    if (w == nullptr) {
        // The widget may have been destroyed since the record was made; the point is then (0, 0).
        return {};
    }
    if (control.tab >= 0) {
        if (auto* tabs = qobject_cast<QTabBar*>(w)) {
            return tabs->tabRect(control.tab).center();
        }
    }
    // A check box or radio button takes clicks on its indicator and label only, not on the rest of its row.
    const bool check = qobject_cast<QCheckBox*>(w) != nullptr;
    if (check || qobject_cast<QRadioButton*>(w) != nullptr) {
        QStyleOptionButton option;
        // Takes over the widget's rectangle, state and layout direction, which the style needs to
        // place the indicator, for instance on the right in a right-to-left layout.
        option.initFrom(w);
        const QRect indicator = w->style()->subElementRect(
            check ? QStyle::SE_CheckBoxIndicator : QStyle::SE_RadioButtonIndicator, &option, w);
        if (indicator.isValid()) {
            return indicator.center();
        }
    }
    // A link is where its text is drawn.
    if (auto* label = qobject_cast<QLabel*>(w); label != nullptr && control.role == "link") {
        // Asks the style where the text falls under the label's alignment. A link 80 pixels wide,
        // left-aligned in a label of 400, is clicked near x 40; the label's centre at 200 would
        // miss it.
        const QRect text = w->style()->itemTextRect(label->fontMetrics(), label->contentsRect(), label->alignment(),
                                                    label->isEnabled(), control.text);
        if (text.isValid()) {
            return text.center();
        }
    }
    return w->rect().center();
}

QRect frameInWindow(const SimUiControl& control) {
    QWidget* w = control.widget;
    if (w == nullptr) {
        return {};
    }
    QRect local = w->rect();
    if (auto* tabs = qobject_cast<QTabBar*>(w); tabs != nullptr && control.tab >= 0) {
        local = tabs->tabRect(control.tab);
    }
    // Adds the widget's origin within its window: a tab starting at x 100 in a bar placed at x 20
    // comes out at 120.
    return local.translated(w->mapTo(w->window(), QPoint(0, 0)));
}

} // namespace tavrin::SimWidgetTree
