#include "UmbraKit/sensing/QtMainQueue.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace umbra {

QtMainQueue::QtMainQueue(QObject* context) : context_(context != nullptr ? context : QCoreApplication::instance()) {}

void QtMainQueue::post(std::function<void()> fn) {
    if (context_ == nullptr || !fn) {
        return;
    }
    QMetaObject::invokeMethod(context_, std::move(fn), Qt::QueuedConnection);
}

} // namespace umbra
