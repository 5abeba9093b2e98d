/*
 * Puts the application controller on fake platform services and virtual time, so that a test can
 * drive it by hand and then read what was logged, stored or sent. SetUp builds the controller,
 * launch() brings it to readiness and TearDown destroys it. A derived fixture that swaps a
 * platform fake does so before calling this SetUp.
 */
#pragma once

#include "Tavrin/app/AppDelegate.h"
#include "fakes/ProcessHome.h"
#include "fakes/VirtualTime.h"
#include "unit/tavrin/AppFakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tavrin::testing {

// An application controller on fakes and virtual time, with its support directory in the program's temporary home,
// emptied for each case.
struct AppFixture : ::testing::Test {
    const std::filesystem::path home = ProcessHome::path();
    FakePlatform fake;
    VirtualTime time;
    std::vector<std::string> lines;
    int terminateRequests = 0;
    std::unique_ptr<AppDelegate> app;

    void SetUp() override {
        ProcessHome::clear();
        // One virtual time object is both clock and scheduler, so advancing it moves the time read
        // and the timers together.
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
    // Ends the controller while the fakes and lines, which its callbacks write to, still exist.
    void TearDown() override { app.reset(); }

    // Both halves of the launch.
    void launch() {
        app->applicationDidFinishLaunching();
        // The second half is work queued on the scheduler; until it runs, a URL asking to arm is
        // only queued.
        time.drain();
    }
    std::filesystem::path pidFile() const { return ProcessHome::supportDirectory() / "tavrin.pid"; }
    int count(const std::string& line) const { return static_cast<int>(std::count(lines.begin(), lines.end(), line)); }
    bool logged(const std::string& line) const { return count(line) > 0; }
    std::optional<bool> storedBool(const std::string& key) const {
        // A key with no stored value gives nullopt, which a test can tell from a stored false.
        auto it = fake.preferences->stored.find(key);
        if (it == fake.preferences->stored.end()) {
            return std::nullopt;
        }
        return std::get<bool>(it->second);
    }
};

} // namespace tavrin::testing
