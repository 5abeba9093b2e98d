#pragma once

#include "Tavrin/ports/Pasteboard.h"

namespace tavrin {

// The general pasteboard as the desktop's clipboard (not the X primary selection), through QClipboard. Under X11
// the text stays on offer while the application runs. Main thread; needs a QGuiApplication.
class QClipboardPasteboard final : public Pasteboard {
public:
    bool setText(const std::string& text) override;
    std::string text() const override;
};

} // namespace tavrin
