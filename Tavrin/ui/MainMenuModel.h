#pragma once

#include "Tavrin/ports/Menus.h"

#include <functional>

namespace tavrin::MainMenuModel {

// The application menu ("Close Window", "Quit Tavrin") and the "Edit" menu. Quitting runs terminate; the other rows
// are the standard actions of the focused window.
MainMenu make(std::function<void()> terminate);

} // namespace tavrin::MainMenuModel
