#pragma once

#include <QAbstractButton>

namespace tavrin {

// The application's filled button: primary (accent fill) or quiet (translucent white), 13 pt semibold title,
// 14 pt of inset on each side, dimmed to 0.85 while pressed. Used by the settings and the onboarding.
class UmbraButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Kind { primary, quiet };

    explicit UmbraButton(Kind kind, const QString& title = {}, QWidget* parent = nullptr);

    Kind kind() const { return kind_; }
    // 7 pt unless set (the onboarding's primary button uses 8).
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    bool hovered() const { return hovered_; }
    // The background the button shows now (hover-dependent).
    QColor backgroundColor() const;
    QColor titleColor() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Kind kind_;
    double cornerRadius_ = 7;
    bool hovered_ = false;
};

} // namespace tavrin
