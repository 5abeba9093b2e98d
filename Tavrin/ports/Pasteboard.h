#pragma once

#include <string>

namespace tavrin {

// The general pasteboard, as plain text.
class Pasteboard {
public:
    Pasteboard() = default;
    Pasteboard(const Pasteboard&) = delete;
    Pasteboard& operator=(const Pasteboard&) = delete;
    virtual ~Pasteboard() = default;

    // Main thread. Clears the pasteboard and puts text on it; false when that failed.
    virtual bool setText(const std::string& text) = 0;
    // The pasteboard's plain text; empty when it holds none.
    virtual std::string text() const = 0;
};

} // namespace tavrin
