#pragma once

#include "Tavrin/settings/SettingsEnvironment.h"

#include <QWidget>

namespace tavrin {

// A pane of the settings window: built once, refreshed from the preferences and the application each time it is
// about to show.
class SettingsPane : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPane(SettingsEnvironment& environment, QWidget* parent = nullptr)
        : QWidget(parent), env_(environment) {}

    virtual void refresh() = 0;

protected:
    void showEvent(QShowEvent* event) override {
        refresh();
        QWidget::showEvent(event);
    }
    // Puts the content into the pane's container.
    void setContent(QWidget* content);
    SettingsActions* actions() const { return env_.actions ? env_.actions() : nullptr; }

    SettingsEnvironment& env_;
};

} // namespace tavrin
