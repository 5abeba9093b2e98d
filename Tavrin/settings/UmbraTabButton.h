#pragma once

#include <QAbstractButton>
#include <QIcon>

namespace tavrin {

// A tab of the settings window's own tab bar: symbol and 13 pt medium title in the state colour (textPrimary when
// selected or hovered, else textSecondary), and a 2 pt accentLink underline while selected. 26 pt high.
class UmbraTabButton : public QAbstractButton {
    Q_OBJECT
public:
    // The symbol's box: about the title's height, so that it reads beside it.
    static constexpr int kSymbolSize = 15;

    UmbraTabButton(const QString& title, const QIcon& symbol, QWidget* parent = nullptr);

    bool isSelectedTab() const { return selected_; }
    void setSelectedTab(bool selected);
    bool hovered() const { return hovered_; }
    QColor stateColor() const;
    bool underlineVisible() const { return selected_; }
    QRect underlineRect() const { return QRect(2, height() - 2, width() - 4, 2); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void restyle();

    QIcon symbol_;
    bool selected_ = false;
    bool hovered_ = false;
};

} // namespace tavrin
