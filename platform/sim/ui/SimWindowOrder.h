#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace tavrin {

// The order in which windows were last shown or activated, which is their stacking order on a desktop without a
// window manager of its own: the window brought forward last is in front. Watches the application's events from
// its creation on.
class SimWindowOrder : public QObject {
public:
    SimWindowOrder();
    ~SimWindowOrder() override;

    // Windows from back to front; ones never seen shown come first.
    std::vector<QWidget*> backToFront(std::vector<QWidget*> windows) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<QPointer<QWidget>> raised_;
};

} // namespace tavrin
