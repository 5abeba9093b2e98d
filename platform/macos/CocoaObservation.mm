#include "platform/macos/CocoaObservation.h"

namespace tavrin::macos {

namespace {

class NotificationObservation final : public Registration {
public:
    NotificationObservation(NSNotificationCenter* center, id<NSObject> token) : center_(center), token_(token) {}
    ~NotificationObservation() override { [center_ removeObserver:token_]; }

private:
    NSNotificationCenter* center_;
    id<NSObject> token_;
};

} // namespace

std::unique_ptr<Registration> observeNotification(NSNotificationCenter* center, NSNotificationName name,
                                                  std::function<void()> handler) {
    if (center == nil || name == nil || !handler) {
        return nullptr;
    }
    // The block owns its copy of the handler; the registration removes the block before it goes.
    auto shared = std::make_shared<std::function<void()>>(std::move(handler));
    id<NSObject> token = [center addObserverForName:name
                                             object:nil
                                              queue:NSOperationQueue.mainQueue
                                         usingBlock:^(NSNotification*) {
                                           (*shared)();
                                         }];
    return std::make_unique<NotificationObservation>(center, token);
}

} // namespace tavrin::macos
