#include "platform/linux/QtSystemBeep.h"

#include <QApplication>

namespace tavrin {

void QtSystemBeep::beep() {
    QApplication::beep();
}

} // namespace tavrin
