#pragma once

#include "Tavrin/ports/Menus.h"

#include <cstddef>
#include <memory>
#include <optional>

namespace tavrin::macos {

// One NSMenu showing a menu of the model, as AppKit drives it: opened, highlighted, chosen, closed. AppKit may send
// a chosen row's action before or after it tells the delegate the menu closed; the model must hear the close first
// and exactly once per opening, then the row's action.
class MenuSession {
public:
    explicit MenuSession(std::shared_ptr<Menu> menu) : menu_(std::move(menu)) {}

    const std::shared_ptr<Menu>& model() const { return menu_; }
    bool isOpen() const { return open_; }

    void willOpen();
    // The row AppKit highlights (none: the pointer left every row, or a separator).
    void willHighlight(std::optional<std::size_t> index);
    void didClose();
    // A row's action: the close first if AppKit has not told it yet, then the row.
    void chose(std::size_t index);

private:
    void tellClose();

    std::shared_ptr<Menu> menu_;
    bool open_ = false;
    bool closeTold_ = true;
};

} // namespace tavrin::macos
