#include "platform/macos/logic/MenuSession.h"

namespace tavrin::macos {

void MenuSession::willOpen() {
    open_ = true;
    closeTold_ = false;
}

void MenuSession::willHighlight(std::optional<std::size_t> index) {
    if (open_) {
        menu_->highlight(index);
    }
}

void MenuSession::didClose() {
    tellClose();
}

void MenuSession::chose(std::size_t index) {
    tellClose();
    // The model may drop its menu from inside either call; this copy keeps it until they return.
    const std::shared_ptr<Menu> keep = menu_;
    keep->perform(index);
}

void MenuSession::tellClose() {
    open_ = false;
    if (closeTold_) {
        return;
    }
    closeTold_ = true;
    const std::shared_ptr<Menu> keep = menu_;
    keep->close();
}

} // namespace tavrin::macos
