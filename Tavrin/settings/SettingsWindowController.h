#pragma once

#include "Tavrin/settings/SettingsEnvironment.h"

#include <memory>

class QWidget;

namespace tavrin {

class SettingsTabViewController;

// Owns the settings window, made on the first openSettings and kept for the life of the process: closing only
// hides it, so reopening shows the same pane where it was.
class SettingsWindowController {
public:
    static constexpr auto kTitle = "Tavrin Settings";

    explicit SettingsWindowController(SettingsEnvironment environment);
    ~SettingsWindowController();

    // Centres the window when it is not visible, then shows it key and in front.
    void showWindow();
    QWidget* window() const { return window_.get(); }
    SettingsTabViewController* tabs() const { return tabs_; }

private:
    SettingsEnvironment env_;
    std::unique_ptr<QWidget> window_;
    SettingsTabViewController* tabs_ = nullptr;
};

} // namespace tavrin
