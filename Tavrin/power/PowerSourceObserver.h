#pragma once

#include "Tavrin/ports/PowerSources.h"

#include <functional>
#include <memory>

namespace tavrin {

// Reports every change of the power sources (plugging in, unplugging, charge updates). Holds no policy.
class PowerSourceObserver {
public:
    // None when the platform gives no change notification source. onChange runs on the main thread.
    static std::unique_ptr<PowerSourceObserver> create(PowerSources& powerSources, std::function<void()> onChange);

    PowerSourceObserver(const PowerSourceObserver&) = delete;
    PowerSourceObserver& operator=(const PowerSourceObserver&) = delete;
    ~PowerSourceObserver();

private:
    PowerSourceObserver() = default;

    std::function<void()> onChange_;
    // Declared last so that it is released first: no callback can arrive once destruction has begun.
    std::unique_ptr<PowerSources::Registration> registration_;
};

} // namespace tavrin
