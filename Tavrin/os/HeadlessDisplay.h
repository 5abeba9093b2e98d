#pragma once

namespace tavrin {

// Before the application object exists: where a session may have no display at all, chooses Qt's offscreen platform
// so that a menu-bar agent still does its work. A platform the user chose is kept.
void useOffscreenWhenHeadless();

} // namespace tavrin
