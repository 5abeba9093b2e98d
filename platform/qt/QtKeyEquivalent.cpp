/*
 * Translates menu shortcuts into Qt modifier flags and key codes that can be compared with a key
 * event.
 */
#include "platform/qt/QtKeyEquivalent.h"

namespace tavrin::QtKeyEquivalent {

Qt::KeyboardModifiers modifiers(ModifierFlags flags) {
    Qt::KeyboardModifiers result;
    if (flags.has(ModifierFlags::command)) {
        result |= Qt::ControlModifier;
    }
    if (flags.has(ModifierFlags::control)) {
        result |= Qt::MetaModifier;
    }
    if (flags.has(ModifierFlags::option)) {
        result |= Qt::AltModifier;
    }
    if (flags.has(ModifierFlags::shift)) {
        result |= Qt::ShiftModifier;
    }
    return result;
}

int key(const std::string& equivalent) {
    if (equivalent.size() != 1) {
        return 0;
    }
    const char c = equivalent[0];
    if (c >= 'a' && c <= 'z') {
        // Qt numbers its letter keys consecutively, so 'q' gives Qt::Key_A + 16, which is
        // Qt::Key_Q. Uppercase letters give 0.
        return Qt::Key_A + (c - 'a');
    }
    return 0;
}

} // namespace tavrin::QtKeyEquivalent
