#include "Tavrin/os/HeadlessDisplay.h"

#include <QByteArray>
#include <QtGlobal>

namespace tavrin {

void useOffscreenWhenHeadless() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
}

} // namespace tavrin
