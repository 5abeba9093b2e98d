#pragma once

#include "Tavrin/ports/DisplaySleep.h"
#include "Tavrin/ports/ToolRunner.h"

#include <memory>

namespace tavrin {

// Turns the displays off by running "/usr/bin/pmset displaysleepnow", output and error to the null device.
class PmsetDisplaySleep final : public DisplaySleep {
public:
    static constexpr const char* kToolPath = "/usr/bin/pmset";
    static constexpr const char* kToolArgument = "displaysleepnow";

    explicit PmsetDisplaySleep(std::shared_ptr<ToolRunner> runner) : runner_(std::move(runner)) {}

    std::string name() const override { return "pmset displaysleepnow"; }
    DisplaySleepStart turnOff(std::function<void(const DisplaySleepEnd&)> done) override;

private:
    std::shared_ptr<ToolRunner> runner_;
    // Completions still pending hold it weakly and do nothing once this object is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tavrin
