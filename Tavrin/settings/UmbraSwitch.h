#pragma once

#include <QAbstractButton>

namespace tavrin {

// A small on/off switch in the settings' style: a rounded track (accent when on) with a white knob.
class UmbraSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit UmbraSwitch(const QString& accessibleName, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {32, 18}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace tavrin
