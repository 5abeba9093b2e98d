#pragma once

#include "Tavrin/settings/SettingsEnvironment.h"

#include <QWidget>

#include <utility>

namespace tavrin {

// A pane of the settings window: built once, refreshed from the preferences and the application each time it is
// about to show.
class SettingsPane : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPane(SettingsEnvironment& environment, QWidget* parent = nullptr)
        : QWidget(parent), env_(environment) {}

    virtual void refresh() = 0;
    // Whether the pane leaves the band under a transparent title bar empty (see SettingsLayout::kTitleBand).
    void setTitleBand(bool band);
    // Refreshes and styles the pane ahead of its showing, so that its size can be taken before the window is
    // placed; the showing that follows does not refresh it again.
    void prepareToShow() {
        ensurePolished();
        refresh();
        prepared_ = true;
    }

protected:
    void showEvent(QShowEvent* event) override {
        if (!std::exchange(prepared_, false)) {
            refresh();
        }
        QWidget::showEvent(event);
    }
    // Puts the content into the pane's container.
    void setContent(QWidget* content);
    SettingsActions* actions() const { return env_.actions ? env_.actions() : nullptr; }

    SettingsEnvironment& env_;

private:
    QWidget* container_ = nullptr;
    bool prepared_ = false;
};

} // namespace tavrin
