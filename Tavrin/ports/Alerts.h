#pragma once

#include <string>
#include <vector>

class QWidget;

namespace tavrin {

// An informational alert: warning style, a symbol icon, a title, a text and its buttons.
struct Alert {
    std::string title;
    std::string informativeText;
    std::vector<std::string> buttons;
    // A system symbol name (for example "moon.zzz.fill") and its accessibility description; back ends without
    // symbols use a stock warning icon.
    std::string symbolName;
    std::string symbolDescription;
};

// Shows alerts to the user. Alerts never block the caller: the main thread keeps running while one is shown.
class Alerts {
public:
    Alerts() = default;
    Alerts(const Alerts&) = delete;
    Alerts& operator=(const Alerts&) = delete;
    virtual ~Alerts() = default;

    // Main thread. Attached to window as a sheet when it is given and visible, otherwise a free-standing dialog.
    // The application is brought to the front first.
    virtual void showAlert(const Alert& alert, QWidget* window) = 0;
};

} // namespace tavrin
