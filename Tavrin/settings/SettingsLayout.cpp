/*
 * Creates the labels, rows, cards and sections that panes are put together from, with fonts and
 * colours taken from the shared helpers. Rows go into a card, the card into a section with its
 * title and footnote, and the stacked sections into a pane container. The builders return widgets
 * without a parent; adding one to the next layout passes on its ownership, so a result that is not
 * placed must be deleted by the caller.
 */
#include "Tavrin/settings/SettingsLayout.h"

#include "Tavrin/settings/LayoutFont.h"
#include "Tavrin/settings/SettingsPalette.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrin::SettingsLayout {

namespace {

// A plain view that fills itself with the card colour and rounded corners.
class CardView final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The fill is nearly clear white, so what lies behind the card shows through. No pen is set,
    // as an outline would add a visible edge.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(SettingsPalette::cardFill());
        p.drawRoundedRect(QRectF(rect()), 10, 10);
    }
};

// Drops the alpha, so it suits opaque colours only: (125, 160, 255) becomes #7da0ff.
QString colourName(const QColor& c) {
    return c.name(QColor::HexRgb);
}

// A row's label that works its switch when clicked, as a check box's own text does.
class RowLabel final : public QLabel {
public:
    RowLabel(const QString& text, QAbstractButton* target) : QLabel(text), target_(target) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // A release outside the label does nothing, so a press can be called off by dragging away.
        // click() flips the switch and emits clicked, so the pane's handler runs just as for a
        // click on the switch itself.
        if (target_ && target_->isEnabled() && rect().contains(event->position().toPoint())) {
            target_->click();
        }
        QLabel::mouseReleaseEvent(event);
    }

private:
    // Guarded, because label and switch are separate widgets and the switch may be deleted first.
    QPointer<QAbstractButton> target_;
};

} // namespace

// The weight comes as an int, which spares the header the QFont include; it should be a
// QFont::Weight value.
QLabel* makeLabel(const QString& text, double size, int weight, const QColor& colour) {
    auto* label = new QLabel(text);
    label->setFont(LayoutFont::sized(label->font(), size, static_cast<QFont::Weight>(weight)));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

QPushButton* makeLinkButton(const QString& title, std::function<void()> action) {
    auto* button = new QPushButton(title);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(LayoutFont::sized(button->font(), 11));
    button->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; background: transparent; padding: 0; }"
                       "QPushButton:pressed { color: %2; }")
            .arg(colourName(SettingsPalette::accentLink()), colourName(SettingsPalette::textPrimary())));
    button->setProperty("tavrinRole", "link");
    // The button is the connection's context, so the action is dropped with it. Whatever the
    // action captures must live as long as the button. An empty action is allowed.
    QObject::connect(button, &QPushButton::clicked, button, [action = std::move(action)] {
        if (action) {
            action();
        }
    });
    return button;
}

QLabel* makeFootnote(const QString& text, int maxWidth) {
    QLabel* label = makeLabel(text, 11.5, QFont::Normal, SettingsPalette::textSecondary());
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setMaximumWidth(maxWidth);
    return label;
}

QWidget* makeRow(const QString& label, QWidget* control) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    QLabel* text = nullptr;
    // Checkability is tested once, here: a button made checkable after this call keeps a plain
    // label that does not react to clicks.
    if (auto* button = qobject_cast<QAbstractButton*>(control); button != nullptr && button->isCheckable()) {
        text = new RowLabel(label, button);
    } else {
        text = new QLabel(label);
    }
    text->setFont(LayoutFont::sized(text->font(), 13));
    QPalette palette = text->palette();
    palette.setColor(QPalette::WindowText, SettingsPalette::textPrimary());
    text->setPalette(palette);
    layout->addWidget(text, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    layout->addWidget(control, 0, Qt::AlignVCenter);
    return row;
}

QWidget* makeCard(const std::vector<QWidget*>& rows) {
    auto* card = new CardView;
    // Equals the container's 460 less its side margins of 24 each, so the three numbers must
    // change together.
    card->setFixedWidth(412);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(13);
    for (QWidget* row : rows) {
        layout->addWidget(row);
    }
    return card;
}

// The footnote sits below the card, not in it. A hidden footnote takes up no room in the layout,
// so panes can show or hide it at will.
QWidget* makeSection(const QString& title, const std::vector<QWidget*>& rows, QWidget* footnote) {
    auto* section = new QWidget;
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(7);
    if (!title.isEmpty()) {
        layout->addWidget(makeLabel(title, 13, QFont::DemiBold, SettingsPalette::textPrimary()));
    }
    layout->addWidget(makeCard(rows));
    if (footnote != nullptr) {
        layout->addWidget(footnote);
    }
    return section;
}

QWidget* makePaneContainer(QWidget* content) {
    auto* container = new QWidget;
    container->setFixedWidth(460);
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(24, kPaneContentTop, 24, 26);
    layout->setSpacing(0);
    layout->addWidget(content);
    return container;
}

void setTitleBand(QWidget* container, bool band) {
    if (container != nullptr && container->layout() != nullptr) {
        // All four margins are replaced at once, so the other three must repeat those of
        // makePaneContainer(). The top is 92 with the band and 92 - 28 = 64 without it.
        container->layout()->setContentsMargins(24, band ? kPaneContentTop : kPaneContentTop - kTitleBand, 24, 26);
    }
}

} // namespace tavrin::SettingsLayout
