#pragma once

#include "Tavrin/ports/Menus.h"

#include <memory>

namespace tavrin {

// The main menu where Qt has no global menu bar: its key equivalents work in every window of the application
// (Command is Qt's Control modifier, the platform's Control is Meta). Rows with an action run it; "Close Window"
// closes the active window; the editing rows are left to the focused widget, which knows those keys itself.
class QtMainMenuHost final : public MainMenuHost {
public:
    QtMainMenuHost();
    ~QtMainMenuHost() override;

    void installMainMenu(MainMenu menu) override;

private:
    class KeyFilter;
    std::unique_ptr<KeyFilter> filter_;
};

} // namespace tavrin
