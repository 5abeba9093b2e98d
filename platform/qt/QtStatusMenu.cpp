#include "platform/qt/QtStatusMenu.h"

#include "platform/qt/QtKeyEquivalent.h"
#include "platform/qt/TemplateImage.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionMenuItem>

namespace tavrin {

namespace {

const QColor highlightColour(10, 100, 230);

QString keyEquivalentText(const MenuItem& item, QtStatusMenu::KeyLabels labels) {
    if (item.keyEquivalent.empty()) {
        return {};
    }
    const QString key = QString::fromStdString(item.keyEquivalent).toUpper();
    if (labels == QtStatusMenu::KeyLabels::pc) {
        // Command is this keyboard's Control; the platform's Control is its Meta (Super) key.
        QStringList parts;
        if (item.keyModifiers.has(ModifierFlags::control)) {
            parts << QStringLiteral("Meta");
        }
        if (item.keyModifiers.has(ModifierFlags::command)) {
            parts << QStringLiteral("Ctrl");
        }
        if (item.keyModifiers.has(ModifierFlags::option)) {
            parts << QStringLiteral("Alt");
        }
        if (item.keyModifiers.has(ModifierFlags::shift)) {
            parts << QStringLiteral("Shift");
        }
        parts << key;
        return parts.join('+');
    }
    QString text;
    // The platform's order: Control, Option, Shift, Command.
    if (item.keyModifiers.has(ModifierFlags::control)) {
        text += QChar(0x2303);
    }
    if (item.keyModifiers.has(ModifierFlags::option)) {
        text += QChar(0x2325);
    }
    if (item.keyModifiers.has(ModifierFlags::shift)) {
        text += QChar(0x21E7);
    }
    if (item.keyModifiers.has(ModifierFlags::command)) {
        text += QChar(0x2318);
    }
    return text + key;
}

QFont::Weight weightOf(MenuFontWeight weight) {
    switch (weight) {
    case MenuFontWeight::medium:
        return QFont::Medium;
    case MenuFontWeight::semibold:
        return QFont::DemiBold;
    case MenuFontWeight::bold:
        return QFont::Bold;
    case MenuFontWeight::regular:
        break;
    }
    return QFont::Normal;
}

} // namespace

void QtStatusMenu::performStandardAction(StandardAction action) {
    switch (action) {
    case StandardAction::terminate:
        QMetaObject::invokeMethod(
            qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
        break;
    case StandardAction::performClose:
        if (QWidget* window = QApplication::activeWindow()) {
            window->close();
        }
        break;
    default:
        break;
    }
}

QtStatusMenu::QtStatusMenu(std::shared_ptr<Menu> model, bool dark, std::function<void(StandardAction)> standard,
                           KeyLabels keyLabels)
    : model_(std::move(model)), dark_(dark), keyLabels_(keyLabels), standard_(std::move(standard)) {
    QFont menuFont = font();
    menuFont.setPixelSize(13);
    setFont(menuFont);
    setMinimumWidth(200);
    QPalette p = palette();
    p.setColor(QPalette::Window, dark ? QColor(50, 50, 54) : QColor(246, 246, 246));
    p.setColor(QPalette::Base, p.color(QPalette::Window));
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(role, textColour(true));
        p.setColor(QPalette::Disabled, role, textColour(false));
    }
    p.setColor(QPalette::Highlight, highlightColour);
    p.setColor(QPalette::HighlightedText, Qt::white);
    setPalette(p);

    for (std::size_t i = 0; i < model_->items().size(); ++i) {
        rows_.push_back(model_->items()[i].isSeparator ? addSeparator() : addAction(QString()));
        applyRow(i);
    }
    model_->setChangeHandler([self = QPointer<QtStatusMenu>(this)](std::size_t index) {
        if (self) {
            self->applyRow(index);
            self->update();
        }
    });
    // The platform closes the menu before it performs the chosen row: aboutToHide comes before triggered.
    connect(this, &QMenu::aboutToHide, this, [this] { closeModel(); });
    connect(this, &QMenu::triggered, this, [this](QAction* action) {
        if (const auto index = indexOf(action)) {
            perform(*index);
        }
    });
}

QtStatusMenu::~QtStatusMenu() {
    model_->setChangeHandler(nullptr);
}

QColor QtStatusMenu::textColour(bool enabled) const {
    if (!enabled) {
        return dark_ ? QColor(130, 130, 134) : QColor(160, 160, 160);
    }
    return dark_ ? QColor(240, 240, 240) : QColor(30, 30, 30);
}

void QtStatusMenu::applyRow(std::size_t index) {
    const MenuItem* item = model_->item(index);
    QAction* action = rowAction(index);
    if (item == nullptr || action == nullptr || item->isSeparator) {
        return;
    }
    QString title = QString::fromStdString(item->title);
    title.replace('&', "&&");
    const QString keys = keyEquivalentText(*item, keyLabels_);
    action->setText(keys.isEmpty() ? title : title + '\t' + keys);
    action->setEnabled(item->enabled);
    QFont f = font();
    if (item->titlePointSize > 0) {
        f.setPixelSize(static_cast<int>(item->titlePointSize + 0.5));
    }
    f.setWeight(weightOf(item->titleWeight));
    action->setFont(f);
    QIcon icon;
    if (!item->image.isNull()) {
        const QImage& shape = item->image.image;
        const auto drawn = [&](const QColor& colour) {
            return QPixmap::fromImage(item->image.isTemplate ? drawTemplate(shape, colour) : shape);
        };
        icon.addPixmap(drawn(textColour(true)), QIcon::Normal);
        icon.addPixmap(drawn(Qt::white), QIcon::Active);
        icon.addPixmap(drawn(Qt::white), QIcon::Selected);
        icon.addPixmap(drawn(textColour(false)), QIcon::Disabled);
    }
    action->setIcon(icon);
}

std::optional<std::size_t> QtStatusMenu::indexOf(const QAction* action) const {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i] == action) {
            return i;
        }
    }
    return std::nullopt;
}

void QtStatusMenu::syncHighlight() {
    if (closed_) {
        return;
    }
    const std::optional<std::size_t> index = indexOf(activeAction());
    if (index != model_->highlightedIndex()) {
        model_->highlight(index);
    }
}

void QtStatusMenu::closeModel() {
    if (!closed_) {
        closed_ = true;
        model_->close();
    }
}

void QtStatusMenu::perform(std::size_t index) {
    const MenuItem* item = model_->item(index);
    if (item == nullptr || !item->enabled) {
        return;
    }
    // The model may go away with the action: keep it until this returns.
    const std::shared_ptr<Menu> keep = model_;
    if (item->standardAction != StandardAction::none && !item->action) {
        if (standard_) {
            standard_(item->standardAction);
        }
        return;
    }
    keep->perform(index);
}

bool QtStatusMenu::event(QEvent* e) {
    const bool handled = QMenu::event(e);
    if (e->type() != QEvent::Destroy && e->type() != QEvent::DeferredDelete) {
        syncHighlight();
    }
    return handled;
}

void QtStatusMenu::keyPressEvent(QKeyEvent* e) {
    // Key equivalents work while the menu is open; Command is Control or Meta on this keyboard.
    const Qt::KeyboardModifiers mods = e->modifiers();
    if ((mods & (Qt::ControlModifier | Qt::MetaModifier)) != 0) {
        for (std::size_t i = 0; i < model_->items().size(); ++i) {
            const MenuItem& item = model_->items()[i];
            if (!item.isSeparator && item.enabled && QtKeyEquivalent::key(item.keyEquivalent) == e->key() &&
                item.keyModifiers.has(ModifierFlags::shift) == ((mods & Qt::ShiftModifier) != 0)) {
                QPointer<QtStatusMenu> self(this);
                hide();
                if (self) {
                    perform(i);
                }
                return;
            }
        }
    }
    QMenu::keyPressEvent(e);
}

void QtStatusMenu::paintEvent(QPaintEvent* e) {
    // QMenu's own painting (panel, rows, frame), with each row's attributed colour.
    QPainter painter(this);
    QStyleOptionMenuItem panel;
    panel.initFrom(this);
    panel.state = QStyle::State_None;
    panel.checkType = QStyleOptionMenuItem::NotCheckable;
    panel.maxIconWidth = 0;
    panel.reservedShortcutWidth = 0;
    style()->drawPrimitive(QStyle::PE_PanelMenu, &panel, &painter, this);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        QAction* action = rows_[i];
        const QRect r = actionGeometry(action);
        if (!e->rect().intersects(r)) {
            continue;
        }
        QStyleOptionMenuItem option;
        initStyleOption(&option, action);
        option.rect = r;
        const MenuItem* item = model_->item(i);
        if (item != nullptr && !item->enabled) {
            // A disabled row is dimmed only, as the platform's menus draw it: no etched light copy under its text,
            // which reads as a white smear in a dark menu.
            option.palette.setBrush(QPalette::Light, Qt::transparent);
        }
        if (item != nullptr && item->titleColor && item->enabled) {
            for (const QPalette::ColorRole role :
                 {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText}) {
                option.palette.setColor(role, *item->titleColor);
            }
        }
        painter.setClipRect(r);
        style()->drawControl(QStyle::CE_MenuItem, &option, &painter, this);
    }
    painter.setClipping(false);
    const int frameWidth = style()->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, this);
    if (frameWidth > 0) {
        QStyleOptionFrame frame;
        frame.rect = rect();
        frame.palette = palette();
        frame.state = QStyle::State_None;
        frame.lineWidth = frameWidth;
        frame.midLineWidth = 0;
        style()->drawPrimitive(QStyle::PE_FrameMenu, &frame, &painter, this);
    }
}

} // namespace tavrin
