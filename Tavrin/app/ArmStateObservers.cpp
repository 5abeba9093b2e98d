/*
 * Keeps observers in a map ordered by rising id and hands each new arm state to them.
 * Registrations hold the map weakly, so either side may go first.
 */
#include "Tavrin/app/ArmStateObservers.h"

#include <utility>
#include <vector>

namespace tavrin {

class ArmStateObservers::Subscription final : public Registration {
public:
    Subscription(std::weak_ptr<List> list, std::uint64_t id) : list_(std::move(list)), id_(id) {}
    ~Subscription() override {
        if (const auto list = list_.lock()) {
            list->observers.erase(id_);
        }
    }

private:
    std::weak_ptr<List> list_;
    std::uint64_t id_;
};

std::unique_ptr<Registration> ArmStateObservers::subscribe(Observer observer) {
    const std::uint64_t id = list_->nextId++;
    list_->observers.emplace(id, std::make_shared<Observer>(std::move(observer)));
    return std::make_unique<Subscription>(list_, id);
}

void ArmStateObservers::announce(const ArmState& state) {
    if (state == last_) {
        return;
    }
    // Stored before the loop, so an observer that announces the same state again returns at once
    // instead of recursing.
    last_ = state;
    // A snapshot of ids: an observer may subscribe or unsubscribe others while being told.
    std::vector<std::uint64_t> ids;
    for (const auto& [id, observer] : list_->observers) {
        ids.push_back(id);
    }
    // Keeps the map alive if an observer destroys this object.
    const std::shared_ptr<List> keep = list_;
    for (const std::uint64_t id : ids) {
        const auto it = keep->observers.find(id);
        if (it == keep->observers.end()) {
            continue;
        }
        // This copy keeps the function alive while it runs, even if it ends its own subscription.
        const std::shared_ptr<Observer> observer = it->second;
        if (*observer) {
            (*observer)(state);
        }
    }
}

} // namespace tavrin
