#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tavrin::testing {

// A private temporary directory for one test, removed afterwards. The state directory goes inside it.
class SimTestDir {
public:
    SimTestDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tavrin-sim-test-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
    }
    SimTestDir(const SimTestDir&) = delete;
    SimTestDir& operator=(const SimTestDir&) = delete;
    ~SimTestDir() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    const std::string& root() const { return root_; }
    std::string state() const { return root_ + "/state"; }

private:
    std::string root_;
};

} // namespace tavrin::testing
