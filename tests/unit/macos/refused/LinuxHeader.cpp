// Refused: another back end's header reaching a Mac source, even one that compiles for the Mac.
#include "platform/linux/DesktopEntry.h"
