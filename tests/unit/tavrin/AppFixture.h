#pragma once

#include "Tavrin/app/AppDelegate.h"
#include "fakes/TempDir.h"
#include "fakes/VirtualTime.h"
#include "unit/tavrin/AppFakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tavrin::testing {

// An application controller on fakes and virtual time, with its support directory in a temporary data home.
// Each test case runs in its own process, so the environment set here is the process's.
struct AppFixture : ::testing::Test {
    TempDir homeDir{"tavrin-unit"};
    const std::filesystem::path home = homeDir.path();
    FakePlatform fake;
    VirtualTime time;
    std::vector<std::string> lines;
    int terminateRequests = 0;
    std::unique_ptr<AppDelegate> app;

    void SetUp() override {
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        app = std::make_unique<AppDelegate>(fake.platform,
                                            AppDelegate::Environment{
                                                .clock = time,
                                                .scheduler = time,
                                                .terminate = [this] { ++terminateRequests; },
                                                .log = [this](std::string_view l) { lines.emplace_back(l); },
                                                .executablePath = "/Applications/Tavrin.app/Contents/MacOS/Tavrin",
                                                .installSignalHandlers = false,
                                            });
    }
    void TearDown() override { app.reset(); }

    // Both halves of the launch.
    void launch() {
        app->applicationDidFinishLaunching();
        time.drain();
    }
    std::filesystem::path pidFile() const { return home / "data" / "Tavrin" / "tavrin.pid"; }
    int count(const std::string& line) const { return static_cast<int>(std::count(lines.begin(), lines.end(), line)); }
    bool logged(const std::string& line) const { return count(line) > 0; }
    std::optional<bool> storedBool(const std::string& key) const {
        auto it = fake.preferences->stored.find(key);
        if (it == fake.preferences->stored.end()) {
            return std::nullopt;
        }
        return std::get<bool>(it->second);
    }
};

} // namespace tavrin::testing
