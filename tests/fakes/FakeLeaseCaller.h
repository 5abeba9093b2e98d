#pragma once

#include "Tavrin/ports/LeaseRequest.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tavrin::testing {

// The test's end of a caller lease: what the application asked of the caller and told it.
struct CallerLine {
    LeaseCaller::Events events;
    bool watching = false;
    bool alive = true; // the application still holds the LeaseCaller
    std::vector<std::string> endedReasons;
};

struct FakeLeaseCaller final : LeaseCaller {
    explicit FakeLeaseCaller(std::shared_ptr<CallerLine> line) : line(std::move(line)) {}
    ~FakeLeaseCaller() override { line->alive = false; }
    std::string name() const override { return "tavrinctl (pid 4200)"; }
    void watch(Events events) override {
        line->events = std::move(events);
        line->watching = true;
    }
    void ended(const std::string& reason) override { line->endedReasons.push_back(reason); }
    std::shared_ptr<CallerLine> line;
};

// A caller lease for task, and the line to drive it with.
inline std::pair<LeaseRequest, std::shared_ptr<CallerLine>> callerLease(const std::string& task, int pid) {
    auto line = std::make_shared<CallerLine>();
    LeaseRequest request;
    request.kind = LeaseRequest::Kind::caller;
    request.task = task;
    request.pid = pid;
    request.caller = std::make_unique<FakeLeaseCaller>(line);
    return {std::move(request), line};
}

} // namespace tavrin::testing
