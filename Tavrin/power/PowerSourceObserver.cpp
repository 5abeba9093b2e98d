#include "Tavrin/power/PowerSourceObserver.h"

#include <utility>

namespace tavrin {

std::unique_ptr<PowerSourceObserver> PowerSourceObserver::create(PowerSources& powerSources,
                                                                 std::function<void()> onChange) {
    std::unique_ptr<PowerSourceObserver> observer(new PowerSourceObserver());
    observer->onChange_ = std::move(onChange);
    PowerSourceObserver* self = observer.get();
    // The registration is owned by the observer and released before it, so the raw pointer never dangles.
    observer->registration_ = powerSources.observeChanges([self] {
        if (self->onChange_) {
            self->onChange_();
        }
    });
    if (!observer->registration_) {
        return nullptr;
    }
    return observer;
}

PowerSourceObserver::~PowerSourceObserver() {
    registration_.reset();
}

} // namespace tavrin
