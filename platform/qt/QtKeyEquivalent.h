#pragma once

#include "Tavrin/ports/Menus.h"

#include <Qt>

#include <string>

// A menu row's key equivalent as Qt names keys: matched on the key pressed, never on the text it types, which
// with Control held is a control character ("\x11" for Ctrl+Q under X11).
namespace tavrin::QtKeyEquivalent {

// Command is this keyboard's Control; the platform's Control is its Meta (Super) key.
Qt::KeyboardModifiers modifiers(ModifierFlags flags);
// The Qt key of a one-letter key equivalent; 0 for anything else.
int key(const std::string& equivalent);

} // namespace tavrin::QtKeyEquivalent
