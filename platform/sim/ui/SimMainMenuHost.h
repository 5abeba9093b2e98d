#pragma once

#include "Tavrin/ports/Menus.h"

#include <QObject>

namespace tavrin {

// The main menu on the simulated MacBook. The application is an agent, so its menus are not drawn in the bar, but
// their key equivalents work in every window of the application (Command is this keyboard's Control or Meta key):
// a row's action runs, a standard action goes to the key window or its focused widget.
class SimMainMenuHost final : public QObject, public MainMenuHost {
public:
    SimMainMenuHost();
    ~SimMainMenuHost() override;

    void installMainMenu(MainMenu menu) override { menu_ = std::move(menu); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool perform(const MenuItem& item);

    MainMenu menu_;
};

} // namespace tavrin
