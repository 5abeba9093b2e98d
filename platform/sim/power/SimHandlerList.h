#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace tavrin {

// Handlers registered on a simulated port, each kept while its registration object lives. Main thread only.
template <class Registration, class... Args> class SimHandlerList {
    using Handlers = std::map<std::uint64_t, std::function<void(Args...)>>;

public:
    // A registration that removes its handler when destroyed; it holds the list weakly, so it may outlive it.
    class Entry final : public Registration {
    public:
        Entry(std::weak_ptr<Handlers> handlers, std::uint64_t id) : handlers_(std::move(handlers)), id_(id) {}
        ~Entry() override {
            if (auto handlers = handlers_.lock()) {
                handlers->erase(id_);
            }
        }

    private:
        std::weak_ptr<Handlers> handlers_;
        std::uint64_t id_;
    };

    std::unique_ptr<Registration> add(std::function<void(Args...)> handler) {
        const std::uint64_t id = nextId_++;
        handlers_->emplace(id, std::move(handler));
        return std::make_unique<Entry>(handlers_, id);
    }

    // Calls every handler; a handler may remove itself or others while this runs.
    void notify(Args... args) const {
        const Handlers snapshot = *handlers_;
        for (const auto& [id, handler] : snapshot) {
            if (handlers_->count(id) != 0) {
                handler(args...);
            }
        }
    }

private:
    std::shared_ptr<Handlers> handlers_ = std::make_shared<Handlers>();
    std::uint64_t nextId_ = 1;
};

} // namespace tavrin
