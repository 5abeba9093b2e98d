#pragma once

#include "Tavrin/ports/Registration.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tavrin {

// What observers of the arm state are told.
struct ArmState {
    bool armed = false;
    bool restorePending = false;
    // What holds the arm while no plain arm does (ArmStateOwner::leaseHoldTexts).
    std::vector<std::string> leaseHolds = {};
    // Armed, but the platform does not hold the lid now: closing it would put the machine to sleep.
    bool lidNotHeld = false;

    friend bool operator==(const ArmState&, const ArmState&) = default;
};

// The arm-state owner's list of observers. Each change is announced once; announcing an unchanged state does
// nothing. A subscription ends when its registration is destroyed, which is safe after the list is gone and from
// inside an announcement.
class ArmStateObservers {
public:
    using Observer = std::function<void(const ArmState&)>;

    ArmStateObservers() = default;
    ArmStateObservers(const ArmStateObservers&) = delete;
    ArmStateObservers& operator=(const ArmStateObservers&) = delete;

    std::unique_ptr<Registration> subscribe(Observer observer);
    // Tells every observer subscribed now, in subscription order, when state differs from the last announced one.
    void announce(const ArmState& state);
    const ArmState& last() const { return last_; }

private:
    struct List {
        std::map<std::uint64_t, std::shared_ptr<Observer>> observers;
        std::uint64_t nextId = 1;
    };
    class Subscription;

    std::shared_ptr<List> list_ = std::make_shared<List>();
    ArmState last_;
};

} // namespace tavrin
