#pragma once

#include <QString>

// Keeps Qt's routine notes out of the application's output: a platform plugin saying it lacks a capability it has a
// fallback for (the offscreen plugin cannot raise a window or grab the keyboard, nor tell of an X11 tray that it
// cannot have), and the video path saying it converts frames without a GPU. They are no news to a person running the
// application and bury its own lines. Every other message goes where it went before.
namespace tavrin::QtMessageFilter {

// Whether a message is one of those notes.
bool isRoutineNote(const QString& message);
// Puts the filter in front of the message handler in place; once, before the application object is made.
void install();

} // namespace tavrin::QtMessageFilter
