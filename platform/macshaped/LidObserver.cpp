#include "platform/macshaped/LidObserver.h"

#include <utility>

namespace tavrin {

LidObserver::LidObserver(RootDomain& rootDomain, IoService root) : rootDomain_(rootDomain), root_(root) {
    rootDomain_.retain(root_);
}

std::unique_ptr<LidObserver> LidObserver::create(RootDomain& rootDomain, IoService root, Handler onChange) {
    std::unique_ptr<LidObserver> observer(new LidObserver(rootDomain, root));
    observer->onChange_ = std::move(onChange);
    LidObserver* self = observer.get();
    // The notification belongs to the observer and is removed first in its destructor, so self never dangles.
    observer->notification_ =
        rootDomain.addGeneralInterest(root, [self](std::uint32_t messageType) { self->handleMessage(messageType); });
    if (!observer->notification_) {
        return nullptr;
    }
    return observer;
}

LidObserver::~LidObserver() {
    notification_.reset();
    rootDomain_.release(root_);
}

std::optional<bool> LidObserver::isLidClosed() const {
    const auto value = rootDomain_.property(root_, kClamshellStateKey);
    if (!value) {
        return std::nullopt;
    }
    if (const bool* closed = std::get_if<bool>(&*value)) {
        return *closed;
    }
    return std::nullopt;
}

void LidObserver::handleMessage(std::uint32_t messageType) {
    // The message's argument is not trusted: the state is always read fresh from the registry.
    if (messageType == kClamshellStateChangeMessage && onChange_) {
        onChange_(isLidClosed());
    }
}

} // namespace tavrin
