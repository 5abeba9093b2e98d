#pragma once

#include "Tavrin/ports/Menus.h"

#include <memory>

// For the back end's Objective-C++ files only: no other header includes this one.
#ifdef __OBJC__
#import <AppKit/AppKit.h>

namespace tavrin::macos {

// An NSMenu showing one menu of the model while it lives: rows restyled when the model reports a change, the
// highlight and the close told to the model, and a chosen row performed after the model heard the close, as the
// model asks. Holds the model for the life of the NSMenu.
class CocoaMenu {
public:
    explicit CocoaMenu(std::shared_ptr<Menu> menu);
    ~CocoaMenu();
    CocoaMenu(const CocoaMenu&) = delete;
    CocoaMenu& operator=(const CocoaMenu&) = delete;

    NSMenu* nsMenu() const;
    const std::shared_ptr<Menu>& model() const;
    bool isOpen() const;

    // An NSImage of a model image: its pixels at their device pixel ratio, template or not. Nil for a null image.
    static NSImage* image(const MenuImage& image);

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace tavrin::macos
#endif
