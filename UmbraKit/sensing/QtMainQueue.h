#pragma once

#include "UmbraKit/ports/MainQueue.h"

class QObject;

namespace umbra {

// The main queue of a Qt application: a queued call on the thread of a context object (the application object by
// default). Calls posted after the context is gone are dropped.
class QtMainQueue final : public MainQueue {
public:
    // context must outlive this queue; null means QCoreApplication::instance() at construction.
    explicit QtMainQueue(QObject* context = nullptr);

    void post(std::function<void()> fn) override;

private:
    QObject* context_;
};

} // namespace umbra
