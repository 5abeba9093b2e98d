#pragma once

namespace tavrin {

// Whether the application is in front and has a window of its own, and bringing it to the front: what the status
// menu needs so that it opens over the right application.
class ApplicationActivation {
public:
    ApplicationActivation() = default;
    ApplicationActivation(const ApplicationActivation&) = delete;
    ApplicationActivation& operator=(const ApplicationActivation&) = delete;
    virtual ~ApplicationActivation() = default;

    virtual bool isActive() const = 0;
    // Any window of the application that is visible and can become the main window (not a menu, tooltip or bar).
    virtual bool hasVisibleMainWindow() const = 0;
    // Brings the application to the front, ignoring other applications.
    virtual void activateIgnoringOtherApps() = 0;
};

} // namespace tavrin
