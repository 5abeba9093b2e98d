/*
 * Answers whether the lid is closed and watches for changes. Both paths look the root domain up
 * anew and release it before returning, so this object holds no service reference between calls.
 */
#include "platform/macshaped/RootDomainLidState.h"

#include "platform/macshaped/RootDomainLidSleepOverride.h"

#include "platform/macshaped/LidObserver.h"

namespace tavrin {

namespace {

class LidObserverRegistration final : public Registration {
public:
    explicit LidObserverRegistration(std::unique_ptr<LidObserver> observer) : observer_(std::move(observer)) {}

private:
    // Owning the observer ties its life to the registration: when the caller drops the
    // registration, the observer is destroyed with it.
    std::unique_ptr<LidObserver> observer_;
};

} // namespace

std::optional<bool> RootDomainLidState::isLidClosed() const {
    const IoService root = rootDomain_.matchingService(RootDomainLidSleepOverride::kServiceClass);
    if (root == 0) {
        return std::nullopt;
    }
    std::optional<bool> closed;
    // A missing property, or one that is not a boolean, leaves the result empty, so a caller can
    // tell "unknown" from "open".
    if (const auto value = rootDomain_.property(root, LidObserver::kClamshellStateKey)) {
        if (const bool* b = std::get_if<bool>(&*value)) {
            closed = *b;
        }
    }
    rootDomain_.release(root);
    return closed;
}

std::unique_ptr<Registration> RootDomainLidState::observeChanges(Handler handler) {
    const IoService root = rootDomain_.matchingService(RootDomainLidSleepOverride::kServiceClass);
    if (root == 0) {
        return nullptr;
    }
    // The observer holds its own reference to the service.
    auto observer = LidObserver::create(rootDomain_, root, std::move(handler));
    rootDomain_.release(root);
    if (!observer) {
        return nullptr;
    }
    return std::make_unique<LidObserverRegistration>(std::move(observer));
}

} // namespace tavrin
