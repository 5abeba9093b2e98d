#pragma once

#include "fakes/TempDir.h"

#include <string>

namespace tavrin::testing {

// A private temporary directory for one test, removed afterwards. The state directory goes inside it.
class SimTestDir {
public:
    const std::string& root() const { return root_; }
    std::string state() const { return root_ + "/state"; }

private:
    TempDir dir_{"tavrin-sim-test"};
    std::string root_ = dir_.path().string();
};

} // namespace tavrin::testing
